/*
 * Decides by a command's prefix, window and origin who handles it; the capability check runs
 * before plugin_known, so a page without permission gets the same refusal whether or not the
 * plugin command exists.
 */
#include "host/command_route.h"

#include "config/capability.h"

namespace orven::host {

CommandRoute route_command(std::string_view command, std::string_view window_label, bool from_app_origin,
    const std::function<bool(std::string_view)>& plugin_known)
{
    auto not_allowed = [&] {
        return CommandRoute { CommandRoute::Kind::Reject, "Command " + std::string(command) + " not allowed by ACL" };
    };
    if (!command.starts_with("plugin:")) {
        if (!from_app_origin)
            return not_allowed();
        return { CommandRoute::Kind::Program, {} };
    }
    if (config::check_plugin_command(command, window_label, from_app_origin) != config::AclVerdict::Allowed)
        return not_allowed();
    if (!plugin_known(command)) {
        // For "plugin:dialog|open" the rejection names "open"; without a bar the name is empty.
        auto bar = command.find('|');
        auto name = bar == std::string_view::npos ? std::string_view {} : command.substr(bar + 1);
        return { CommandRoute::Kind::Reject, "Command " + std::string(name) + " not found" };
    }
    return { CommandRoute::Kind::Plugin, {} };
}

} // namespace orven::host
