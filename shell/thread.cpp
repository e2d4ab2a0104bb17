#include "thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace shell {
namespace {

struct Job {
    const std::function<void()>* job;
    std::string name;
};

void set_name(const std::string& name) {
#if defined(__linux__)
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#elif defined(_WIN32)
    pthread_setname_np(pthread_self(), name.c_str());
#endif
}

void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
    set_name(job->name);
    (*job->job)();
    return nullptr;
}

struct OwnedJob {
    std::function<void()> job;
    std::string name;
};

void* detached_trampoline(void* p) {
    std::unique_ptr<OwnedJob> job(static_cast<OwnedJob*>(p));
    set_name(job->name);
    job->job();
    return nullptr;
}

}  // namespace

Status run_on_thread(size_t stack_size, const std::string& name, const std::function<void()>& job) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return Error{std::strerror(e), e};
    int e = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    Job j{&job, name};
    if (!e) e = pthread_create(&thread, &attr, trampoline, &j);
    pthread_attr_destroy(&attr);
    if (e) return Error{std::strerror(e), e};
    pthread_join(thread, nullptr);
    return {};
}

Status start_thread(const std::string& name, std::function<void()> job) {
    auto owned = std::make_unique<OwnedJob>(OwnedJob{std::move(job), name});
    pthread_t thread;
    if (int e = pthread_create(&thread, nullptr, detached_trampoline, owned.get())) return Error{std::strerror(e), e};
    (void)owned.release();  // the thread owns it now
    pthread_detach(thread);
    return {};
}

}  // namespace shell
