/*
 * Gathers compile-time constants and the default icon into one AppContext, which holds views of
 * the configuration data and a pointer to the caller's asset table.
 */
#include "config/app_context.h"

extern "C" const unsigned char orven_icon_32x32_png[];
extern "C" const unsigned char orven_icon_32x32_png_end[];

namespace orven::config {
namespace {

// Four bytes per pixel, 4096 in all; surplus values in the include stop the build, while missing
// ones silently become zero.
constexpr std::uint8_t icon_rgba[32 * 32 * 4] = {
#include "icons/icon_32x32_rgba.inc"
};

} // namespace

Icon default_window_icon()
{
    return Icon {
        .width = 32,
        .height = 32,
        .rgba = icon_rgba,
        .png = std::span(orven_icon_32x32_png, orven_icon_32x32_png_end),
    };
}

// The context stores the address of the table, so the table must outlive it and its copies.
AppContext build_generated_context(const assets::Table& assets)
{
    return AppContext {
        .product_name = product_name,
        .version = version,
        .identifier = identifier,
        .package = { .name = product_name, .version = version, .authors = "", .description = "", .internal_name = package_name },
        .windows = windows,
        .content_security_policy = content_security_policy,
        .csp_frozen_directives = csp_frozen_directives,
        .default_icon = default_window_icon(),
        .capability = capability_table(),
        .assets = &assets,
        .updater_endpoints = updater_endpoints,
        .updater_pubkey = updater_pubkey,
    };
}

} // namespace orven::config
