/*
 * Makes the badge service's port factory hand out a recording fake port.
 */
#include "fake_badge.h"

namespace tavolin::services {

std::unique_ptr<BadgePort> make_badge_port() { return std::make_unique<fake::BadgePort>(); }

}  // namespace tavolin::services
