#include "services.h"

namespace tavolin::services {
namespace {

// Placeholder until the service lands: registered, initialised, inert.
class Placeholder : public shell::Service {
public:
    std::string_view name() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<shell::Service> opener() { return std::make_unique<Placeholder>(); }

}  // namespace tavolin::services
