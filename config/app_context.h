#pragma once
// The application context: everything the host is built from, assembled once
// at start-up from the compile-time configuration and the embedded assets.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "assets/asset_table.h"
#include "config/app_config.h"
#include "config/capability.h"
#include "config/updater.h"

namespace orven::config {

struct Icon {
    int width = 0, height = 0;
    std::span<const std::uint8_t> rgba; // width * height * 4 bytes
    std::span<const std::uint8_t> png;  // the same image as a PNG file
};

struct PackageInfo {
    std::string_view name, version, authors, description, internal_name;
};

struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    PackageInfo package;
    std::span<const WindowConfig> windows;
    std::string_view content_security_policy;
    std::span<const std::string_view> csp_frozen_directives;
    std::optional<Icon> default_icon;
    std::span<const Grant> capability;
    const assets::Table* assets = nullptr;
    // The self-update settings.
    std::span<const std::string_view> updater_endpoints;
    std::string_view updater_pubkey;
};

// Cannot fail: every value is a constant valid by construction.
AppContext build_generated_context(const assets::Table& assets);

// The configuration's default window icon.
Icon default_window_icon();

} // namespace orven::config
