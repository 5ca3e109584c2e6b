#pragma once
// The build-time configuration: identity, the one window, the content security
// policy, the browser arguments and the updater. Compiled in as constants;
// nothing here is read from disk or the environment at run time.

#include <array>
#include <cstdint>
#include <string_view>

namespace orven::config {

inline constexpr std::string_view product_name = "ORVEN";
inline constexpr std::string_view version = "0.2.14";
inline constexpr int version_major = 0, version_minor = 2, version_patch = 14;
inline constexpr std::string_view identifier = "com.orven.app";
inline constexpr std::string_view package_name = "orven";

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The window definition. `main` is the first and only entry of the window list;
// the start-up and every rebuild create the window from it unchanged.
struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    int width, height;
    int min_width, min_height;
    bool maximized;
    bool decorations;
    Rgba background;
    bool drag_drop_enabled;
    bool resizable;
    bool visible;
    bool focus;
    bool zoom_hotkeys_enabled;
    std::string_view additional_browser_args;
};

// Handed to the webview as one string. On WebKitGTK there is no command line
// for the web process: each argument is carried out by the host instead
// (see host/browser_args.h).
inline constexpr std::string_view browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,OptimizationHints,Translate,"
    "AutofillServerCommunication,msOneAuthWAM --disable-background-networking --disable-component-update "
    "--disable-domain-reliability --disable-sync --no-pings --metrics-recording-only "
    "--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE *.localhost , EXCLUDE 127.0.0.1\"";

inline constexpr WindowConfig main_window {
    .label = "main",
    .url = "index.html",
    .title = "ORVEN",
    .width = 1200,
    .height = 800,
    .min_width = 800,
    .min_height = 560,
    .maximized = true,
    .decorations = false,
    .background = { 9, 9, 11, 255 },
    .drag_drop_enabled = true,
    .resizable = true,
    .visible = true,
    .focus = true,
    .zoom_hotkeys_enabled = false,
    .additional_browser_args = browser_args,
};

inline constexpr std::array<WindowConfig, 1> windows { main_window };

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self' 'unsafe-eval' blob:; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http://asset.localhost; "
    "media-src 'self' data: blob: asset: http://asset.localhost; font-src 'self' data:; "
    "connect-src 'self' http://127.0.0.1:8000 asset: http://asset.localhost ipc: http://ipc.localhost; "
    "object-src 'none'; base-uri 'self'; frame-ancestors 'none'; form-action 'self'";

// Directives whose sources serving must never extend.
inline constexpr std::array<std::string_view, 1> csp_frozen_directives { "style-src" };

inline constexpr std::string_view dev_server_url = "http://localhost:5173/";

} // namespace orven::config
