// A toast presenter that records what it is asked to show and lets a test
// play the user's part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/services/toast.h"

namespace fake {

class Toasts : public tavolin::services::ToastPresenter {
public:
    shell::Result<std::unique_ptr<tavolin::services::ToastWatch>> present(
        const tavolin::services::ToastRequest& request, tavolin::services::OutcomeReceiver receiver) override;

    // Waits up to two seconds for at least n toasts; false when they do not come.
    bool wait_for(size_t n);
    std::vector<tavolin::services::ToastRequest> shown();
    // Reports outcome for toast number index to its receiver, as a real
    // presenter would: only while its watch is held. False when nobody heard.
    bool answer(size_t index, const tavolin::services::ToastOutcome& outcome);
    bool had_receiver(size_t index);
    // Whether the watch of toast number index is still held.
    bool watched(size_t index);
    // Whether the waiter took toast number index off the screen.
    bool withdrawn(size_t index);
    void fail_with(std::string error);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<tavolin::services::ToastRequest> shown_;
    std::vector<tavolin::services::OutcomeReceiver> receivers_;
    std::vector<std::weak_ptr<void>> watches_;
    std::vector<std::shared_ptr<std::atomic<bool>>> withdrawn_;
    std::string error_;
};

}  // namespace fake
