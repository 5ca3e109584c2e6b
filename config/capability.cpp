/*
 * Decides whether a window may call a built-in command, by looking its full name up in a fixed
 * list of grants. The list is built and sorted on first use, and check_plugin_command relies on
 * that order for its binary search. A grant then has to pass both the origin test and the
 * window-label glob; anything without a passing grant is refused.
 */
#include "config/capability.h"

#include <algorithm>
#include <array>

namespace orven::config {
namespace {

// core:default (the defaults of path, event, window, webview, app, image,
// resources, menu and tray), the window permissions the page's title bar
// needs, notification:default and window-state:default, resolved to command
// names. Every grant is for the window "main" from the app's own origin.
constexpr std::array<std::string_view, 118> commands {
    // app (8)
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|host_version", "plugin:app|version",
    // event (4)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menu (22)
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert", "plugin:menu|is_checked",
    "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend",
    "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked", "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // notification (16)
    "plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|check_permissions",
    "plugin:notification|create_channel", "plugin:notification|delete_channel", "plugin:notification|get_active",
    "plugin:notification|get_pending", "plugin:notification|is_permission_granted", "plugin:notification|list_channels",
    "plugin:notification|notify", "plugin:notification|permission_state", "plugin:notification|register_action_types",
    "plugin:notification|register_listener", "plugin:notification|remove_active", "plugin:notification|request_permission",
    "plugin:notification|show",
    // path (8)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute", "plugin:path|join",
    "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webview (4)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window (35)
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|maximize", "plugin:window|minimize", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|theme",
    "plugin:window|title", "plugin:window|toggle_maximize", "plugin:window|unmaximize",
    // window-state (3)
    "plugin:window-state|filename", "plugin:window-state|restore_state", "plugin:window-state|save_window_state",
};

struct Table {
    // Sized from commands, whose declared length must equal the number of names listed: a
    // shortfall would yield grants with an empty command name.
    std::array<Grant, commands.size()> grants;
    Table()
    {
        // Every command gets the same terms here, so a grant for another window or for remote
        // origins needs a change to this loop, not just another name in the list.
        for (size_t i = 0; i < commands.size(); ++i)
            grants[i] = Grant { commands[i], "main", true };
        // The names above are grouped by plugin and not in byte order overall (window-state
        // follows window, yet '-' sorts before '|'), so the binary search depends on this sort.
        std::sort(grants.begin(), grants.end(), [](const Grant& a, const Grant& b) { return a.command < b.command; });
    }
};

} // namespace

std::span<const Grant> capability_table()
{
    // Built once, on the first call, with initialization that is thread-safe by the language
    // rules; the returned span stays valid until static destruction at exit.
    static const Table table;
    return table.grants;
}

// The whole label must match, not just a part of it: "main" does not match "main2", because the
// pattern runs out while a character is left and there is no star to return to.
bool window_pattern_matches(std::string_view pattern, std::string_view label)
{
    // Iterative glob with one back-track point, enough for '*' and '?'.
    size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing: p moves past it while l stays put, and both
            // positions are remembered for a later retry.
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes just after
            // it. With "*in" against "iin", the first 'i' matches but the second is not 'n', so
            // mark becomes 1 and "in" then matches from there.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    // Once the label is used up, trailing stars can still match nothing, so "main*" accepts
    // "main"; any other leftover pattern character makes the result false.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

AclVerdict check_plugin_command(std::string_view full_name, std::string_view window_label, bool from_local_origin)
{
    auto table = capability_table();
    // Finds the first grant whose name is not less than full_name; if the command is unlisted, the
    // loop below ends at once and the call is refused.
    auto it = std::lower_bound(table.begin(), table.end(), full_name,
        [](const Grant& g, std::string_view name) { return g.command < name; });
    // Walks the whole run of equal names, so several grants for one command act as alternatives
    // and one passing grant is enough.
    for (; it != table.end() && it->command == full_name; ++it) {
        // A failed origin test rules out this grant only; a later one for the same command may
        // still allow the call.
        if (it->local_origin_only && !from_local_origin)
            continue;
        if (window_pattern_matches(it->window_pattern, window_label))
            return AclVerdict::Allowed;
    }
    return AclVerdict::NotAllowed;
}

} // namespace orven::config
