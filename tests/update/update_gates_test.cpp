#include <gtest/gtest.h>

#include <cstdlib>

#include "core/data_dir.h"
#include "update/update_gates.h"
#include "support/update_fixtures.h"

namespace orven::update {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(GateReaders, TermsOfflineAndPreflightTables)
{
    struct TermsCase {
        const char* body;
        bool accepted;
    } terms[] = {
        { R"({"accepted_version":"1.2"})", true },
        { R"({"accepted_version":" 1.2 "})", true },
        { R"({"accepted_version":"   "})", false },
        { R"({"accepted_version":null})", false },
        { R"({"accepted_version":3})", false },
        { R"({"data":{"accepted_version":"1.2"}})", false },
        { "<html>accepted_version</html>", false },
        { "", false },
    };
    for (const auto& c : terms)
        EXPECT_EQ(read_accepted_version(c.body), c.accepted) << c.body;

    struct OfflineCase {
        const char* body;
        bool on;
    } offline[] = {
        { R"({"data":{"enabled":true}})", true },
        { " \n{\"data\":{\"enabled\":true}}\n", true },
        { R"({"data":{"enabled":false}})", false },
        { R"({"data":{"enabled":"true"}})", false },
        { R"({"data":{"enabled":1}})", false },
        { R"({"enabled":true})", false },
        { R"({"data":null})", false },
        { "<html>", false },
    };
    for (const auto& c : offline)
        EXPECT_EQ(read_offline_enabled(c.body), c.on) << c.body;

    const std::string fallback(preflight_default_reason);
    struct PreflightCase {
        const char* body;
        std::optional<std::string> verdict;
    } preflight[] = {
        { R"({"data":{"safe":false,"reason":"  disk full \n"}})", "disk full" },
        { R"({"data":{"safe":false,"reason":""}})", fallback },
        { R"({"data":{"safe":false,"reason":7}})", fallback },
        { R"({"data":{"safe":false}})", fallback },
        { R"({"data":{"safe":true,"reason":"x"}})", std::nullopt },
        { R"({"data":{"safe":"false"}})", std::nullopt },
        { R"({"data":{"safe":0}})", std::nullopt },
        { R"({"safe":false})", std::nullopt },
        { R"({"data":null})", std::nullopt },
        { "not json", std::nullopt },
    };
    for (const auto& c : preflight)
        EXPECT_EQ(preflight_verdict(c.body), c.verdict) << c.body;
    EXPECT_EQ(fallback.size(), 164u);
}

// The gates against the stand-in backend on this process's backend port.
class GateRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        set_backend_port_for_tests(static_cast<std::uint16_t>(port));
    }

    test::TempDir home;
    static inline int port = test::free_port();
};

TEST_F(GateRequests, TokenHeaderAndStatusIgnored)
{
    json script = { { "token", "tok-123" },
        { "routes",
            { { "GET /legal/status", { { "status", 500 }, { "body", R"({"accepted_version":"2"})" } } },
                { "GET /settings/offline", { { "status", 404 }, { "body", R"({"data":{"enabled":true}})" } } } } } };
    test::StandinBackend backend(port, home.path(), script);
    EXPECT_TRUE(terms_accepted(PlainThread::current()));
    EXPECT_TRUE(offline_mode_on(PlainThread::current()));

    // Without a token file the requests still go out, without the header.
    std::filesystem::remove(resolve_data_dir() / "server.token");
    EXPECT_TRUE(terms_accepted(PlainThread::current()));

    auto seen = backend.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["path"], "/legal/status");
    EXPECT_EQ(seen[0]["headers"].value("x-orven-token", ""), "tok-123");
    EXPECT_EQ(seen[1]["path"], "/settings/offline");
    EXPECT_EQ(seen[1]["headers"].value("x-orven-token", ""), "tok-123");
    EXPECT_FALSE(seen[2]["headers"].contains("x-orven-token"));
}

TEST_F(GateRequests, FailedTellsApartFromUnreadable)
{
    json script = { { "routes",
        { { "GET /legal/status", { { "body", R"({"accepted_version":"2"})" }, { "truncate_body", true } } },
            { "GET /settings/offline", { { "body", R"({"data":{"enabled":true}})" }, { "delay_ms", 1500 } } },
            { "POST /system/update-preflight", { { "status", 500 }, { "body", R"({"data":{"safe":false,"reason":"busy"}})" } } } } } };
    test::StandinBackend backend(port, home.path(), script);
    auto t = PlainThread::current();

    auto cut = send_gate_request(t, HttpMethod::Get, "/legal/status", 3000ms);
    EXPECT_EQ(cut.kind, GateReply::Kind::Unreadable) << cut.text;
    EXPECT_FALSE(terms_accepted(t));   // the Terms gate fails closed

    auto slow = send_gate_request(t, HttpMethod::Get, "/settings/offline", 300ms);
    EXPECT_EQ(slow.kind, GateReply::Kind::Failed) << slow.text;
    EXPECT_FALSE(offline_mode_on(t, { .offline = 300ms }));   // fails open: online

    auto preflight = send_gate_request(t, HttpMethod::Post, "/system/update-preflight", 3000ms);
    ASSERT_EQ(preflight.kind, GateReply::Kind::Body);
    EXPECT_EQ(preflight_verdict(preflight.text), "busy");

    backend.stop();
    auto down = send_gate_request(t, HttpMethod::Get, "/legal/status", 3000ms);
    EXPECT_EQ(down.kind, GateReply::Kind::Failed);
    EXPECT_FALSE(terms_accepted(t));
    EXPECT_FALSE(offline_mode_on(t));
}

} // namespace
} // namespace orven::update
