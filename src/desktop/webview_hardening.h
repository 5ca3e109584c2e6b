#pragma once
// Changes made to every new webview of the window "main": no password saving
// or form autofill, no password items in the context menu, and clipboard reads
// without a prompt for the application's own page only.

#include <string_view>

#include "app/app.h"

namespace orven {

// The two forms of the page's own origin: the custom scheme the shell serves
// the embedded page under, and its http form.
inline constexpr std::string_view own_origin_scheme_form = "orven://localhost";
inline constexpr std::string_view own_origin_http_form = "http://orven.localhost";

// True when `uri` is the page's own origin, alone or followed by "/", "?" or
// "#". Byte for byte and case-sensitive: a port or a longer host name does
// not qualify.
bool is_own_page_origin(std::string_view uri);

// Walks the top level of the menu from the last item to the first and removes
// every item whose lower-cased name or label mentions "password", except the
// editing items (cut, copy, paste, undo, redo, selectall). The first error
// stops the walk.
Unit filter_context_menu(ContextMenuItems& items);

// Allows a clipboard read asked for by the page's own origin; leaves every
// other request to the webview's default handling.
Unit allow_own_clipboard_read(PermissionRequest& request);

// The three independent steps; each failure is logged and the next step runs.
void harden_webview(NativeWebview& webview);

// Hardens the webview of "main" on the GTK thread (queued from any other
// thread). Without a window "main" it does nothing.
void install_webview_tweaks(const AppHandle& app);

} // namespace orven
