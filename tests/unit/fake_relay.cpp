#include "fake_relay.h"

namespace tavolin::services::relay {
// The program's own single-instance service always starts as the first copy.
std::unique_ptr<RelayTransport> make_relay_transport() {
    static fake::RelayScript script;
    return std::make_unique<fake::Relay>(script);
}
}  // namespace tavolin::services::relay
