// The opener service: pages may hand web, mail and phone addresses to the
// system's default programs, and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/result.h"

namespace tavolin::services {

// The address to open for a page's "open_url", or why it is refused.
shell::Result<std::string> openable_url(std::string_view url);

// A mail address as it may go to the mail program: without the parameters
// that ask it to attach files ("attach", "attachment", in any case, however
// encoded), everything else exactly as it was. Other addresses unchanged.
std::string without_attachments(std::string_view url);

class OpenerService : public shell::Service {
public:
    std::string_view name() const override { return "opener"; }
    std::vector<std::string> init_scripts() const override;
    bool handle(shell::AppHandle& app, shell::Invocation& call) override;
};

}  // namespace tavolin::services
