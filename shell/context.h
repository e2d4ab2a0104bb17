// The run-time context: everything the program carries built in, assembled
// once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acl.h"
#include "assets.h"
#include "semver.h"

namespace shell {

struct EmbeddedConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dir;
    bool global_api = true;
    std::vector<std::string> bundle_icons;
};

struct PackageDetails {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Straight RGBA rows, top-down.
struct Icon {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Context {
    EmbeddedConfig config;
    AssetTable assets;
    std::optional<Icon> default_window_icon;
    PackageDetails package;
    acl::CommandAccessTable access;
    // Page scripts added to every web view after the bridge's own, in order.
    std::vector<std::string> global_api_scripts;
};

}  // namespace shell
