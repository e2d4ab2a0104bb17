#include <optional>

#include "program.h"
#include "src/services/services.h"
#include "shell/log.h"
#include "shell/thread.h"

namespace tavolin {

shell::Builder assemble() {
    shell::Builder builder;
    builder.add_service(services::single_instance(on_second_instance))
        .add_service(services::autostart({kHiddenArgument}))
        .add_service(services::notification(show_main_window))
        .add_service(services::opener())
        .add_service(services::window_state({".window-state.json", 63}))
        .add_service(services::badge(show_badge))
        .setup(setup);
    return builder;
}

void run() { launch(assemble(), shell::make_backend); }

void launch(shell::Builder builder, const BackendFactory& make_backend) {
    // Kept in memory until this copy knows it is the one that runs.
    shell::log(kProductName, " ", kVersion, " starting: process ", std::to_string(shell::process_id()), " on ",
               shell::system_name());
    // The context is large to build (it carries every table and script), so
    // it gets a thread of its own with room to spare.
    std::optional<shell::Context> context;
    shell::Status started = shell::run_on_thread(8 * 1024 * 1024, "generated context", [&] {
        auto built = build_context();
        if (!built) shell::fatal("failed to build the run-time context: " + built.error().message);
        context = std::move(built.value());
    });
    if (!started) shell::fatal("unable to create thread with 8MiB stack: " + started.error().message);
    shell::log("run-time context built");

    // Only now: making the backend may make the process DPI-aware, and the
    // context's icon is decoded at the system's own size before that.
    auto backend = make_backend();
    if (!backend) shell::fatal(std::string("Tavolin failed to start: ") + backend.error().message);
    shell::log("backend made");
    auto app = builder.build(std::move(*context), std::move(backend.value()));
    if (!app) shell::fatal(std::string("Tavolin failed to start: ") + app.error().message);
    app.value()->run();
}

}  // namespace tavolin
