// What a web view asks of the Shell: its page scripts, page messages, answers
// for the local origins and navigation decisions. One per application.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app.h"

namespace shell {

struct LocalResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<uint8_t> body;
};

// The command bridge's own page scripts (the ipc global first); they run
// before every other page script.
std::vector<std::string> bridge_scripts();

class WebHost {
public:
    explicit WebHost(AppHandle app) : app_(std::move(app)) {}

    // For every new document, main frame only, in this order: the ipc global,
    // the global API scripts, then each service's scripts in service order.
    // Each shares nothing with the others through top-level let, const or
    // class names: a backend may run it inside a block (Windows does, to keep
    // it out of frames).
    const std::vector<std::string>& init_scripts() const { return scripts_; }
    void set_init_scripts(std::vector<std::string> scripts) { scripts_ = std::move(scripts); }

    // A message the page posted through window.ipc; page_url is the address of
    // the document that sent it. UI thread.
    void on_message(Window& window, const std::string& page_url, const std::string& text);

    // A request to one of the Shell's local origins; origin is the requesting
    // document's origin. Any thread.
    LocalResponse on_local_request(const std::string& url, const std::string& origin) const;

    // Whether a top-level navigation may go on: addresses that do not parse are
    // allowed without asking the window's hook. UI thread.
    bool on_navigation(const WindowConfig& config, const std::string& url) const;
    // The same for a hop of a retry of an address that could not be reached:
    // asked of the window's is_own_page, so that nothing a network answers a
    // retry with is ever handed to the browser; an address that does not
    // parse is refused. UI thread.
    bool on_retry_navigation(const WindowConfig& config, const std::string& url) const;

    AppHandle& app() { return app_; }

private:
    AppHandle app_;
    std::vector<std::string> scripts_;
};

}  // namespace shell
