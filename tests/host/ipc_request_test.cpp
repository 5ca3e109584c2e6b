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
    EXPECT_EQ(host::command_from_ipc_path("/plugin%3Awindow%7Cclose"), "plugin:window|close");
    EXPECT_EQ(host::command_from_ipc_path("/"), "");
}

TEST(IpcRequest, BodiesAsJsonOrRaw)
{
    Invocation json;
    json.command = "c";
    ASSERT_TRUE(host::fill_invocation_body(json, "application/json", R"({"a":1})"));
    EXPECT_EQ(json.args, nlohmann::json({ { "a", 1 } }));
    EXPECT_FALSE(json.raw_body);

    Invocation empty;
    ASSERT_TRUE(host::fill_invocation_body(empty, "application/json; charset=utf-8", ""));
    EXPECT_EQ(empty.args, nlohmann::json::object());

    Invocation raw;
    ASSERT_TRUE(host::fill_invocation_body(raw, "application/octet-stream", std::string("\0\1\xff", 3)));
    EXPECT_EQ(raw.args, nlohmann::json::object());
    EXPECT_EQ(*raw.raw_body, std::string("\0\1\xff", 3));

    Invocation broken;
    broken.command = "c";
    auto r = host::fill_invocation_body(broken, "application/json", "{nope");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid JSON body for command c");
}
