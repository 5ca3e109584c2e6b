// The access-control decision for one call: (window, origin, command) ->
// runs, "not allowed by ACL" or "not found".

#include <gtest/gtest.h>

#include <set>

#include "config/capability.h"
#include "host/command_route.h"

using orven::host::CommandRoute;
using orven::host::route_command;

// Counts the granted commands by plugin and checks that each grant is tied to the main window and
// the local origin, which the rejections in RouteTable rest on.
TEST(Capability, ResolvedTableHasEveryGroupCount)
{
    std::map<std::string, int> groups;
    // A set, so a command granted twice counts once here but twice in its group.
    std::set<std::string_view> names;
    for (const auto& g : orven::config::capability_table()) {
        auto name = g.command;
        auto bar = name.find('|');
        // Skips the 7 characters of "plugin:" and stops before the bar: in "plugin:window|close"
        // the bar is at 13, so substr(7, 6) gives "window".
        groups[std::string(name.substr(7, bar - 7))]++;
        names.insert(name);
        EXPECT_EQ(g.window_pattern, "main");
        EXPECT_TRUE(g.local_origin_only);
    }
    // The expected group counts below also add up to 118, so both checks pass together only if no
    // command is granted twice. A new grant has to change this number and its group's count.
    EXPECT_EQ(names.size(), 118u);
    std::map<std::string, int> expected { { "app", 8 }, { "event", 4 }, { "image", 5 }, { "menu", 22 },
        { "notification", 16 }, { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "webview", 4 }, { "window", 35 },
        { "window-state", 3 } };
    // Comparing whole maps also catches a group that is missing or was not expected.
    EXPECT_EQ(groups, expected);
}

TEST(Capability, RouteTable)
{
    // The host implements these plugin commands in this test.
    std::set<std::string, std::less<>> known { "plugin:window|minimize", "plugin:window|toggle_maximize",
        "plugin:window|close", "plugin:window|start_dragging", "plugin:window|set_size", "plugin:dialog|open",
        "plugin:opener|open_url", "plugin:notification|request_permission", "plugin:window-state|save_window_state" };
    // The set's transparent std::less<> lets contains take the string_view without building a
    // std::string first.
    auto is_known = [&](std::string_view n) { return known.contains(n); };
    using K = CommandRoute::Kind;
    // Being known is not enough: set_size is in the set above but not granted, so it is rejected.
    // The grant is judged first, since updater|check is neither granted nor known and still gets
    // the ACL text. A program command is not looked up here, so no_such_command is routed to the
    // program too. The prefix is case-sensitive, which makes "Plugin:window|close" a program
    // command.
    struct Case {
        const char* window;
        bool app_origin;
        const char* command;
        K kind;
        // The full rejection text; empty for calls that are let through.
        const char* text;
    } cases[] = {
        { "main", true, "plugin:window|minimize", K::Plugin, "" },
        { "main", true, "plugin:window|toggle_maximize", K::Plugin, "" },
        { "main", true, "plugin:window|close", K::Plugin, "" },
        { "main", true, "plugin:window|start_dragging", K::Plugin, "" },
        { "main", true, "plugin:notification|request_permission", K::Plugin, "" },
        { "main", true, "plugin:window-state|save_window_state", K::Plugin, "" },
        { "main", true, "plugin:window|set_size", K::Reject, "Command plugin:window|set_size not allowed by ACL" },
        { "main", true, "plugin:dialog|open", K::Reject, "Command plugin:dialog|open not allowed by ACL" },
        { "main", true, "plugin:opener|open_url", K::Reject, "Command plugin:opener|open_url not allowed by ACL" },
        { "main", true, "plugin:updater|check", K::Reject, "Command plugin:updater|check not allowed by ACL" },
        // Granted, but not implemented by the host.
        { "main", true, "plugin:image|rgba", K::Reject, "Command rgba not found" },
        // Another window gets no plugin command, but the program's own.
        { "second", true, "plugin:window|minimize", K::Reject, "Command plugin:window|minimize not allowed by ACL" },
        { "second", true, "pick_file", K::Program, "" },
        { "main", true, "pick_file", K::Program, "" },
        { "main", true, "open_external", K::Program, "" },
        { "main", true, "no_such_command", K::Program, "" },
        // Another origin gets nothing.
        { "main", false, "plugin:window|minimize", K::Reject, "Command plugin:window|minimize not allowed by ACL" },
        { "main", false, "pick_file", K::Reject, "Command pick_file not allowed by ACL" },
        // Prefix and separator edge cases.
        { "main", true, "plugin:window", K::Reject, "Command plugin:window not allowed by ACL" },
        { "main", true, "Plugin:window|close", K::Program, "" },
    };
    for (const auto& c : cases) {
        // The command comes before the window here, the reverse of the order in Case.
        auto r = route_command(c.command, c.window, c.app_origin, is_known);
        EXPECT_EQ(r.kind, c.kind) << c.window << " " << c.command;
        // Compared for accepted calls as well, so those must leave the rejection empty.
        EXPECT_EQ(r.rejection, c.text) << c.window << " " << c.command;
    }
}

// A pattern has to cover the whole label: "main" matches neither "main2" nor "mai".
TEST(Capability, WindowPatterns)
{
    using orven::config::window_pattern_matches;
    EXPECT_TRUE(window_pattern_matches("main", "main"));
    EXPECT_FALSE(window_pattern_matches("main", "main2"));
    EXPECT_FALSE(window_pattern_matches("main", "mai"));
    EXPECT_TRUE(window_pattern_matches("*", "anything"));
    // The question mark stands for one character, here the i.
    EXPECT_TRUE(window_pattern_matches("ma?n", "main"));
    EXPECT_TRUE(window_pattern_matches("m*n", "mxxn"));
    // The star can take "xx" and the n then matches, but the last x is left over, so the match
    // fails.
    EXPECT_FALSE(window_pattern_matches("m*n", "mxxnx"));
}
