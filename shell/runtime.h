// The asynchronous runtime: a few worker threads that run page commands and
// other work that must stay off the UI thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class Runtime {
public:
    explicit Runtime(unsigned threads = 2);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    // Finishes the queued tasks and joins the workers.
    void shutdown();

private:
    void work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace shell
