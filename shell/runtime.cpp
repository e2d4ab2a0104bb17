/*
 * A fixed pool of worker threads takes tasks from one mutex-guarded queue, woken by a condition
 * variable; shutdown lets the workers drain the queue, then joins them.
 */
#include "runtime.h"

namespace shell {

Runtime::Runtime(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Once shutdown has begun, new tasks are dropped without running.
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void Runtime::shutdown() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

void Runtime::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            // The queue is empty here only when stopping, so a worker exits only after the queue
            // is drained.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace shell
