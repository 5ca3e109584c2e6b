#pragma once
// Where a command from a page goes: to a built-in plugin command of the
// host, to the program's command handler, or back as a rejection text.

#include <functional>
#include <string>
#include <string_view>

namespace orven::host {

struct CommandRoute {
    enum class Kind { Plugin, Program, Reject };
    Kind kind;
    std::string rejection; // for Reject
};

// `plugin_known` tells whether the host implements a plugin command (full
// name). Plugin commands go through the capability table; the program's own
// commands are admitted from the app's origin in every window, and from any
// other origin they would need a table entry, which none has.
CommandRoute route_command(std::string_view command, std::string_view window_label, bool from_app_origin,
    const std::function<bool(std::string_view)>& plugin_known);

} // namespace orven::host
