#include "services.h"

namespace tavolin::services {
namespace {

// Placeholder until the service lands: registered, initialised, inert.
class Placeholder : public shell::Service {
public:
    std::string_view name() const override { return "notification"; }
};

}  // namespace

std::unique_ptr<shell::Service> notification() { return std::make_unique<Placeholder>(); }

}  // namespace tavolin::services
