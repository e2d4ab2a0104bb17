// Single instance: the first copy answers; a later copy hands its working
// directory and arguments over and ends before anything else of it starts.
#include "single_instance.h"

#include "shell/log.h"

namespace tavolin::services::relay {

namespace {

class SingleInstance : public shell::Service {
public:
    SingleInstance(SecondInstanceCallback callback, std::function<std::unique_ptr<RelayTransport>()> transport,
                   std::function<void()> end_process)
        : callback_(std::move(callback)), make_transport_(std::move(transport)), end_process_(std::move(end_process)) {}

    std::string_view name() const override { return "single-instance"; }

    shell::Status init(shell::AppHandle& app) override {
        Names n = names(app.context().config.identifier);
        transport_ = make_transport_();
        if (transport_->claim(n) == RelayTransport::Claim::Second) {
            hand_over(*transport_, n);
            transport_.reset();
            end_process_();
            return shell::Error{"handed over to the running copy"};
        }
        // A relay that cannot be set up costs only the hand-over; the program
        // itself still starts. (A later copy writes nothing in the log: it
        // must end fast, and this copy tells of the hand-over.)
        shell::Status listening = transport_->listen(n, [app, callback = callback_](uint64_t code,
                                                                                    std::string_view bytes) mutable {
            if (code == kQuitRequest) {
                shell::log("asked to quit by another program (the uninstaller)");
                return app.exit(0);
            }
            auto delivery = decode(code, bytes);
            if (!delivery) return shell::log("a hand-over that could not be read was ignored");
            shell::log("a later copy handed over (arguments: ", std::to_string(delivery->args.size()), ")");
            if (!callback) return;
            // A later copy may hand over while this one still makes its
            // window (which pumps messages); it is answered once that is done.
            app.after_setup([app, callback, d = std::move(*delivery)]() mutable {
                callback(app, std::move(d.args), std::move(d.cwd));
            });
        });
        if (!listening) shell::log("later copies cannot hand over: ", listening.error().message);
        return {};
    }

    void on_exit(shell::AppHandle&) override {
        if (transport_) transport_->release();
    }

private:
    SecondInstanceCallback callback_;
    std::function<std::unique_ptr<RelayTransport>()> make_transport_;
    std::function<void()> end_process_;
    std::unique_ptr<RelayTransport> transport_;
};

}  // namespace

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback,
                                                std::function<std::unique_ptr<RelayTransport>()> transport,
                                                std::function<void()> end_process) {
    return std::make_unique<SingleInstance>(std::move(callback), std::move(transport), std::move(end_process));
}

}  // namespace tavolin::services::relay

namespace tavolin::services {

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback) {
    return relay::single_instance(std::move(callback), relay::make_relay_transport, relay::end_second_copy);
}

}  // namespace tavolin::services
