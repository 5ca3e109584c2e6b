/*
 * Prepares the main webview: turns off autofill, filters the context menu and answers clipboard
 * requests. install_webview_tweaks hands harden_webview to the app, and harden_webview registers
 * filter_context_menu and allow_own_clipboard_read as callbacks. Those two return their errors to
 * whoever calls them, while errors during setup are only logged.
 */
#include "desktop/webview_hardening.h"

#include <algorithm>
#include <array>
#include "desktop/text_format.h"
#include <glib.h>

#include "core/shell_log.h"

namespace orven {
namespace {

// Entries must be lower case, because they are compared with the lower-cased item name.
constexpr std::array<std::string_view, 6> always_kept { "cut", "copy", "paste", "undo", "redo", "selectall" };

// Full Unicode lower-casing; labels are translated texts.
std::string lower(const std::string& text)
{
    g_autofree char* folded = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    return folded ? std::string(folded) : text;
}

bool starts_with_origin(std::string_view uri, std::string_view origin)
{
    if (!uri.starts_with(origin))
        return false;
    if (uri.size() == origin.size())
        return true;
    // The character after the origin must end the host part. A "." or ":" there would mean a
    // longer host name or a port, so it does not match.
    char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

} // namespace

bool is_own_page_origin(std::string_view uri)
{
    return starts_with_origin(uri, own_origin_scheme_form) || starts_with_origin(uri, own_origin_http_form);
}

Unit filter_context_menu(ContextMenuItems& items)
{
    auto count = TRY(items.count());
    // Going backwards keeps the remaining indexes valid: removing item 3 of 5 shifts only item 4,
    // which was already seen. A count of 0 ends the loop at once.
    for (std::size_t i = count; i-- > 0;) {
        auto name = TRY(items.name(i));
        auto label = TRY(items.label(i));
        auto lower_name = lower(name);
        // This test comes first, so a "paste" item stays even if its label mentions a password.
        if (std::find(always_kept.begin(), always_kept.end(), lower_name) != always_kept.end())
            continue;
        if (lower_name.find("password") == std::string::npos && lower(label).find("password") == std::string::npos)
            continue;
        log_line(format_text("[ORVEN] #3782: removed context-menu item name={} label={}", name, label));
        TRY(items.remove(i));
    }
    return {};
}

Unit allow_own_clipboard_read(PermissionRequest& request)
{
    auto kind = TRY(request.kind());
    auto uri = TRY(request.uri());
    if (kind == PermissionRequest::Kind::ClipboardRead && is_own_page_origin(uri))
        TRY(request.allow());
    return {};
}

void harden_webview(NativeWebview& webview)
{
    // General autofill is turned off only after password saving was; the single log line below
    // reports whichever step failed first.
    auto autofill = webview.disable_password_autosave();
    if (autofill)
        autofill = webview.disable_general_autofill();
    if (!autofill)
        log_line(format_text("[ORVEN] #3782: could not disable WebView2 autofill: {}", autofill.error().message));

    if (auto menu = webview.on_context_menu(filter_context_menu); !menu)
        log_line(format_text("[ORVEN] #3782: could not install the context-menu filter: {}", menu.error().message));

    if (auto clipboard = webview.on_permission_request(allow_own_clipboard_read); !clipboard)
        log_line(format_text("[ORVEN] #3960: could not register clipboard permission handler: {}", clipboard.error().message));
}

void install_webview_tweaks(const AppHandle& app)
{
    if (!app->get_window("main"))
        return;
    if (auto done = app->with_webview("main", harden_webview); !done)
        log_line(format_text("[ORVEN] #3782: with_webview failed: {}", done.error().message));
}

} // namespace orven
