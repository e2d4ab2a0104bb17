#include "fake_toast.h"

#include <chrono>

namespace fake {

namespace {

struct Watch final : tavolin::services::ToastWatch {
    explicit Watch(std::shared_ptr<std::atomic<bool>> w) : withdrawn(std::move(w)) {}
    void withdraw() override { *withdrawn = true; }
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<bool>> withdrawn;
};

}  // namespace

shell::Result<std::unique_ptr<tavolin::services::ToastWatch>> Toasts::present(
    const tavolin::services::ToastRequest& request, tavolin::services::OutcomeReceiver receiver) {
    std::lock_guard<std::mutex> hold(lock_);
    shown_.push_back(request);
    bool waited = bool(receiver);
    receivers_.push_back(std::move(receiver));
    watches_.emplace_back();
    withdrawn_.push_back(std::make_shared<std::atomic<bool>>(false));
    changed_.notify_all();
    if (!error_.empty()) return shell::Error{error_};
    if (!waited) return std::unique_ptr<tavolin::services::ToastWatch>();
    auto watch = std::make_unique<Watch>(withdrawn_.back());
    watches_.back() = watch->alive;
    return std::unique_ptr<tavolin::services::ToastWatch>(std::move(watch));
}

bool Toasts::wait_for(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(2), [&] { return shown_.size() >= n; });
}

std::vector<tavolin::services::ToastRequest> Toasts::shown() {
    std::lock_guard<std::mutex> hold(lock_);
    return shown_;
}

bool Toasts::answer(size_t index, const tavolin::services::ToastOutcome& outcome) {
    tavolin::services::OutcomeReceiver receiver;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (index >= receivers_.size() || !receivers_[index] || watches_[index].expired()) return false;
        receiver = receivers_[index];
    }
    receiver(outcome);
    return true;
}

bool Toasts::had_receiver(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    return index < receivers_.size() && bool(receivers_[index]);
}

bool Toasts::watched(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    return index < watches_.size() && !watches_[index].expired();
}

bool Toasts::withdrawn(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    return index < withdrawn_.size() && *withdrawn_[index];
}

void Toasts::fail_with(std::string error) {
    std::lock_guard<std::mutex> hold(lock_);
    error_ = std::move(error);
}

}  // namespace fake

namespace tavolin::services {

std::unique_ptr<ToastPresenter> make_toast_presenter() { return std::make_unique<fake::Toasts>(); }

}  // namespace tavolin::services
