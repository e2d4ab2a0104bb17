/*
 * Runs jobs on new POSIX threads, either waiting for them with a chosen stack size or detached;
 * each thread enters through a trampoline that names it before calling the job, using
 * pthread_setname_np on Linux, the thread description on Windows, and nothing elsewhere.
 */
#include "thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>

#include "utf.h"
#endif

namespace shell {
namespace {

struct Job {
    const std::function<void()>* job;
    std::string name;
};

}  // namespace

void set_thread_name(const std::string& name) {
#if defined(__linux__)
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#elif defined(_WIN32)
    // Debuggers and crash dumps read the thread description (Windows 10 1607
    // and later); older systems simply go without.
    using Set = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (auto set = reinterpret_cast<Set>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription"))))
        set(GetCurrentThread(), to_wide(name).c_str());
#endif
}

namespace {

void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
    set_thread_name(job->name);
    (*job->job)();
    return nullptr;
}

struct OwnedJob {
    std::function<void()> job;
    std::string name;
};

void* detached_trampoline(void* p) {
    std::unique_ptr<OwnedJob> job(static_cast<OwnedJob*>(p));
    set_thread_name(job->name);
    job->job();
    return nullptr;
}

}  // namespace

std::string current_thread_name() {
#if defined(_WIN32)
    using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<Get>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    // GetThreadDescription allocates the text, which must be freed with LocalFree; a missing
    // function or a failure yields an empty name.
    if (!get || FAILED(get(GetCurrentThread(), &text)) || !text) return {};
    std::string name = from_wide(text);
    LocalFree(text);
    return name;
#else
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
#endif
}

Status run_on_thread(size_t stack_size, const std::string& name, const std::function<void()>& job) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return Error{std::strerror(e), e};
    int e = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    // The Job points at the caller's job and lives on this stack, which holds only because the
    // thread is joined before returning.
    Job j{&job, name};
    // If the stack size is refused, no thread is created and that error is returned.
    if (!e) e = pthread_create(&thread, &attr, trampoline, &j);
    pthread_attr_destroy(&attr);
    if (e) return Error{std::strerror(e), e};
    pthread_join(thread, nullptr);
    return {};
}

Status start_thread(const std::string& name, std::function<void()> job) {
    // The detached thread may outlive the caller, so it owns a copy of job and name, which
    // detached_trampoline frees when the job returns; if creation fails, owned frees it here.
    auto owned = std::make_unique<OwnedJob>(OwnedJob{std::move(job), name});
    pthread_t thread;
    if (int e = pthread_create(&thread, nullptr, detached_trampoline, owned.get())) return Error{std::strerror(e), e};
    (void)owned.release();  // the thread owns it now
    pthread_detach(thread);
    return {};
}

}  // namespace shell
