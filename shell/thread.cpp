#include "thread.h"

#include <pthread.h>

#include <cstring>

namespace shell {
namespace {

struct Job {
    const std::function<void()>* job;
    std::string name;
};

void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
#if defined(__linux__)
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
#elif defined(_WIN32)
    pthread_setname_np(pthread_self(), job->name.c_str());
#endif
    (*job->job)();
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

}  // namespace shell
