#include "src/services/toast.h"

namespace tavolin::services {

namespace {

// Until the Windows Runtime presenter lands: every toast fails, visibly.
class Unavailable : public ToastPresenter {
public:
    shell::Status present(const ToastRequest&, OutcomeReceiver) override {
        return shell::Error{"toast notifications are not available yet on this platform"};
    }
};

}  // namespace

std::unique_ptr<ToastPresenter> make_toast_presenter() { return std::make_unique<Unavailable>(); }

}  // namespace tavolin::services
