// Reaching Windows Runtime factories: the rule for threads without an
// apartment, with a stand-in for RoGetActivationFactory, and the real join.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/win32/winrt.h"

namespace {

namespace rt = shell::win32::winrt;

// Each fake_get call takes the front answer; once the list is empty it answers E_UNEXPECTED.
std::vector<HRESULT> answers;  // what the stand-in answers, call by call
std::vector<std::wstring> asked;
// How often fake_join ran, and what each run returned (join_answer).
int joins = 0;
HRESULT join_answer = S_OK;

HRESULT WINAPI fake_get(HSTRING name, REFIID, void** out) {
    UINT32 n = 0;
    asked.emplace_back(WindowsGetStringRawBuffer(name, &n), n);
    *out = nullptr;
    HRESULT hr = answers.empty() ? E_UNEXPECTED : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return hr;
}
HRESULT fake_join() {
    ++joins;
    return join_answer;
}

TEST(WinRtActivation, JoinsTheMtaAndAsksOnceMoreOnlyWhenTheThreadHasNoApartment) {
    struct Case {
        std::vector<HRESULT> answers;
        HRESULT join;
        HRESULT want;
        size_t calls;
        int joins;
    };
    // In the fifth case the third answer is never taken: after one join the name is asked at most
    // once more, so the second CO_E_NOTINITIALIZED is returned. In the sixth, a failed join
    // returns the first error without asking again.
    const Case cases[] = {
        {{S_OK}, S_OK, S_OK, 1, 0},
        {{REGDB_E_CLASSNOTREG}, S_OK, REGDB_E_CLASSNOTREG, 1, 0},
        {{CO_E_NOTINITIALIZED, S_OK}, S_OK, S_OK, 2, 1},
        {{CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG}, S_OK, REGDB_E_CLASSNOTREG, 2, 1},
        {{CO_E_NOTINITIALIZED, CO_E_NOTINITIALIZED, S_OK}, S_OK, CO_E_NOTINITIALIZED, 2, 1},  // once only
        {{CO_E_NOTINITIALIZED, S_OK}, E_OUTOFMEMORY, CO_E_NOTINITIALIZED, 1, 1},             // join failed
    };
    for (const Case& c : cases) {
        answers = c.answers;
        asked.clear();
        joins = 0;
        join_answer = c.join;
        void* factory = nullptr;
        HRESULT hr = rt::activation_factory(L"Windows.UI.Notifications.ToastNotification", IID_IUnknown, &factory,
                                            fake_get, fake_join);
        EXPECT_EQ(hr, c.want);
        EXPECT_EQ(asked.size(), c.calls);
        EXPECT_EQ(joins, c.joins);
        for (auto& name : asked) EXPECT_EQ(name, L"Windows.UI.Notifications.ToastNotification");
    }
}

// A fresh std::thread has not initialized COM, so before must be CO_E_NOTINITIALIZED.
TEST(WinRtActivation, JoiningPutsAThreadWithoutComIntoTheMta) {
    HRESULT joined = E_FAIL, before = S_OK, after = E_FAIL;
    APTTYPE type = APTTYPE_STA;
    APTTYPEQUALIFIER qualifier{};
    std::thread worker([&] {
        before = CoGetApartmentType(&type, &qualifier);
        joined = rt::join_mta();
        after = CoGetApartmentType(&type, &qualifier);
    });
    worker.join();
    EXPECT_EQ(before, CO_E_NOTINITIALIZED);
    // Asserted, because type means nothing if joining or the second query failed.
    ASSERT_EQ(joined, S_OK);
    ASSERT_EQ(after, S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
}

}  // namespace
