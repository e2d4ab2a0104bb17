// The process's application user model ID, set through the real shell32.
// Wine's shell32 accepts the ID but cannot report it back; there the read-back
// is skipped and only our own checks are exercised.
#include <gtest/gtest.h>

#include <windows.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "shell/win32/identity.h"

namespace {

// Nothing when the system cannot tell.
std::optional<std::wstring> current_id() {
    PWSTR id = nullptr;
    if (GetCurrentProcessExplicitAppUserModelID(&id) == E_NOTIMPL) return std::nullopt;
    std::wstring out = id ? id : L"";
    CoTaskMemFree(id);
    return out;
}

TEST(Identity, SetsTheProcessId) {
    ASSERT_TRUE(shell::win32::set_app_user_model_id("com.tavolin.desktop").ok());
    auto id = current_id();
    if (!id) GTEST_SKIP() << "this shell32 does not report the ID back";
    EXPECT_EQ(*id, L"com.tavolin.desktop");
}

TEST(Identity, RefusesIdsWindowsWouldRefuse) {
    for (std::string bad : {std::string(), std::string(129, 'a'), std::string("com.tavolin desktop")}) {
        auto status = shell::win32::set_app_user_model_id(bad);
        ASSERT_FALSE(status.ok()) << bad;
        EXPECT_EQ(status.error().code, int64_t(E_INVALIDARG));
    }
    EXPECT_TRUE(shell::win32::set_app_user_model_id(std::string(128, 'a')).ok());
}

}  // namespace
