#include "services.h"

namespace tavolin::services {
namespace {

// Placeholder until the service lands.
class Placeholder : public Autostart {
public:
    shell::Status enable() override { return shell::Error{"start at login is not available yet"}; }
    shell::Status disable() override { return shell::Error{"start at login is not available yet"}; }
    shell::Result<bool> is_enabled() override { return shell::Error{"start at login is not available yet"}; }
};

}  // namespace

std::unique_ptr<Autostart> autostart(std::vector<std::string>) { return std::make_unique<Placeholder>(); }

}  // namespace tavolin::services
