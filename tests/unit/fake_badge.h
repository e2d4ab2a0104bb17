// A badge port that records what the badge service shows on each window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/services/badge.h"

namespace fake {

class BadgePort : public tavolin::services::BadgePort {
public:
    void show(shell::Window& window, const std::optional<shell::Badge>& badge) override {
        shown.push_back({window.label(), badge});
    }
    std::vector<std::pair<std::string, std::optional<shell::Badge>>> shown;
};

}  // namespace fake
