/*
 * Builds the run-time context from what is compiled in: product settings, the embedded index page
 * as a stored asset, the window icon, package data from the parsed version, the command access
 * table and the global API scripts. An unparsable version or a failed access table returns that
 * error instead of a context.
 */
#include <cstddef>
#include <cstdint>

#include "program.h"

namespace embedded {
extern const uint8_t asset_index_html[];
extern const size_t asset_index_html_size;
}  // namespace embedded

namespace tavolin {

shell::Result<shell::Context> build_context() {
    shell::Context c;
    c.config.product_name = kProductName;
    c.config.version = kVersion;
    c.config.identifier = kIdentifier;
    c.config.frontend_dir = "../web";
    c.config.global_api = true;
    c.config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                             "icons/icon.ico"};

    // The span points into the embedded array itself, which lives for the whole process.
    c.assets.stored.emplace("/index.html",
                            std::span<const uint8_t>(embedded::asset_index_html, embedded::asset_index_html_size));

    c.default_window_icon = shell::default_window_icon();

    // kVersion "1.1.0" must parse; otherwise the partly filled context is dropped.
    auto version = shell::parse_version(kVersion);
    if (!version) return version.error();
    c.package.name = kProductName;
    c.package.version = version.value();
    c.package.authors = kPublisher;
    c.package.description = "Tavolin desktop";
    c.package.package_name = "tavolin";

    auto table = access_table();
    if (!table) return table.error();
    c.access = std::move(table.value());

    c.global_api_scripts = global_api_scripts();
    return c;
}

}  // namespace tavolin
