/*
 * Checks the steps that turn a page's request into an Invocation: whether the caller is the app's
 * own page, which command the path names, and how the body becomes JSON arguments or raw bytes.
 * Refusals come back as error texts that name the command, so the tests that check them set the
 * command before filling in the body.
 */
#include <gtest/gtest.h>

#include "host/ipc_request.h"

using namespace orven;

TEST(IpcRequest, OnlyTheAppsOwnPageAndOriginCount)
{
    struct Case {
        const char* view_uri;
        const char* origin;
        bool app;
    } cases[] = {
        { "orven://localhost/index.html", "orven://localhost", true },
        { "orven://localhost/", "orven://localhost", true },
        { "orven://localhost", "orven://localhost", true },
        { "orven://localhost.evil.example/", "orven://localhost", false },
        { "http://example.org/", "orven://localhost", false },
        { "orven://localhost/index.html", "http://example.org", false },
        { "orven://localhost/index.html", "", false },
        { "orven://localhost/index.html", "orven://localhost:80", false },
        { "", "orven://localhost", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::is_app_call(c.view_uri, c.origin), c.app) << c.view_uri << " / " << c.origin;
}

TEST(IpcRequest, CommandNameFromPath)
{
    EXPECT_EQ(host::command_from_ipc_path("/app_identity"), "app_identity");
    // %3A is the colon and %7C the bar, so the name comes out in the form the command routing
    // expects.
    EXPECT_EQ(host::command_from_ipc_path("/plugin%3Awindow%7Cclose"), "plugin:window|close");
    // No name gives an empty string rather than an error.
    EXPECT_EQ(host::command_from_ipc_path("/"), "");
}

TEST(IpcRequest, BodiesAsJsonOrRaw)
{
    Invocation json;
    json.command = "c";
    ASSERT_TRUE(host::fill_invocation_body(json, "application/json", R"({"a":1})"));
    EXPECT_EQ(json.args, nlohmann::json({ { "a", 1 } }));
    EXPECT_FALSE(json.raw_body);

    // An empty JSON body counts as no arguments, not as a parse error, and a charset parameter
    // does not stop the type from being recognised.
    Invocation empty;
    ASSERT_TRUE(host::fill_invocation_body(empty, "application/json; charset=utf-8", ""));
    EXPECT_EQ(empty.args, nlohmann::json::object());

    Invocation raw;
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    ASSERT_TRUE(host::fill_invocation_body(raw, "application/octet-stream", std::string("\0\1\xff", 3)));
    EXPECT_EQ(raw.args, nlohmann::json::object());
    EXPECT_EQ(*raw.raw_body, std::string("\0\1\xff", 3));

    Invocation broken;
    // Set first because the error text quotes it.
    broken.command = "c";
    auto r = host::fill_invocation_body(broken, "application/json", "{nope");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid JSON body for command c");
}

// A body nested 100,000 deep once took the shell down when an event carried
// it on to the page; such bodies, and oversized ones, are refused at the door.
TEST(IpcRequest, DeepOrOversizedBodiesAreRefused)
{
    // Gives balanced brackets: nested(3) is "[[[]]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string too_deep = "nests deeper than 128 levels";
    // Only a fragment, so the test does not depend on how the size is worded.
    const std::string too_large = "larger than";
    // In the size rows the two quotes count as well: limit - 2 letters plus 2 quotes is exactly
    // the limit and passes, limit - 1 letters is one byte over. The 200 opening braces are not
    // valid JSON, yet the depth error is expected, so depth has to be reported ahead of bad
    // syntax. The string row holds an escaped quote and an escaped backslash, so finding the
    // string's end means following escapes.
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
        std::string error;   // empty: accepted
    } cases[] = {
        { "deepest accepted", "application/json", nested(host::max_json_depth), "" },
        { "one level too deep", "application/json", nested(host::max_json_depth + 1), too_deep },
        { "objects count too", "application/json", std::string(200, '{').append("\"a\":1") + std::string(200, '}'), too_deep },
        { "the crashing payload", "application/json; charset=utf-8",
            R"({"event":"e","payload":)" + nested(100000) + "}", too_deep },
        { "brackets in strings do not count", "application/json",
            R"({"s":")" + std::string(1000, '[') + R"(\"[[[\\"})", "" },
        { "JSON just under the limit", "application/json",
            "\"" + std::string(host::max_json_body_bytes - 2, 'x') + "\"", "" },
        { "JSON over the limit", "application/json",
            "\"" + std::string(host::max_json_body_bytes - 1, 'x') + "\"", too_large },
        // A raw body is a file to save and may be larger; it is never parsed,
        // so its brackets are no concern.
        { "raw body over the JSON limit", "application/octet-stream", nested(host::max_json_body_bytes), "" },
    };
    for (const auto& c : cases) {
        Invocation call;
        call.command = "plugin:event|emit";
        auto r = host::fill_invocation_body(call, c.content_type, c.body);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
            EXPECT_NE(r.error().find("plugin:event|emit"), std::string::npos) << c.name << ": " << r.error();
        }
    }
    EXPECT_GT(host::max_body_bytes("application/octet-stream"), host::max_body_bytes("application/json"));
}
