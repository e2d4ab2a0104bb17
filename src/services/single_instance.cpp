#include "services.h"

namespace tavolin::services {
namespace {

// Placeholder until the service lands: registered, initialised, inert.
class Placeholder : public shell::Service {
public:
    std::string_view name() const override { return "single-instance"; }
};

}  // namespace

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback) { return std::make_unique<Placeholder>(); }

}  // namespace tavolin::services
