#pragma once
// The window capability: which of the host's built-in commands ("plugin:"
// + group + "|" + command) the page may call, from which window and origin.
// The program's own commands are not in the table; they are admitted from
// the app's own origin in any window.

#include <span>
#include <string>
#include <string_view>

namespace orven::config {

struct Grant {
    std::string_view command;        // full name, "plugin:window|close"
    std::string_view window_pattern; // glob over window labels
    bool local_origin_only;
};

// The resolved table, sorted by command name.
std::span<const Grant> capability_table();

// A glob over window labels: '*' matches any run, '?' one character.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

enum class AclVerdict { Allowed, NotAllowed };

// The table check for one plugin command.
AclVerdict check_plugin_command(std::string_view full_name, std::string_view window_label, bool from_local_origin);

} // namespace orven::config
