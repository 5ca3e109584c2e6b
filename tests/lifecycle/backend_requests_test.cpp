#include "support/standin_env.h"

#include "lifecycle/backend_requests.h"

using namespace orven;
using namespace orven::test;

namespace {

class Requests : public StandinWorld {
protected:
    PlainThread t = PlainThread::current();
};

TEST_F(Requests, NothingListening)
{
    EXPECT_FALSE(backend_health_ok(t));
    EXPECT_FALSE(backend_answers(t));
    EXPECT_FALSE(request_graceful_shutdown(t, std::nullopt));
    EXPECT_TRUE(logged("[ORVEN] graceful shutdown request failed: "));
}

TEST_F(Requests, HealthProbesAndTokenHeaderRule)
{
    // A proxy from the environment must never see loopback requests.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    start_outside_backend({ { "health_status", 503 }, { "shutdown", "ignore" } });
    EXPECT_FALSE(backend_health_ok(t));
    EXPECT_TRUE(backend_answers(t));

    EXPECT_TRUE(request_graceful_shutdown(t, std::string("tok-1")));
    EXPECT_TRUE(request_graceful_shutdown(t, std::nullopt));
    auto health = requests("GET", "/health");
    ASSERT_EQ(health.size(), 2u);
    EXPECT_FALSE(health[0]["headers"].contains("x-orven-token"));
    auto shutdowns = requests("POST", "/system/shutdown");
    ASSERT_EQ(shutdowns.size(), 2u);
    EXPECT_EQ(shutdowns[0]["headers"]["x-orven-token"], "tok-1");
    EXPECT_FALSE(shutdowns[1]["headers"].contains("x-orven-token"));
    EXPECT_EQ(shutdowns[0]["headers"]["host"], "127.0.0.1:" + std::to_string(m_port));

    // A token with a line break would split the header: the request fails
    // before anything is sent, down its ordinary failure path.
    EXPECT_FALSE(request_graceful_shutdown(t, std::string("bad\r\nX-Evil: 1")));
    EXPECT_EQ(requests("POST", "/system/shutdown").size(), 2u);
    EXPECT_TRUE(logged("[ORVEN] graceful shutdown request failed: "));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
}

TEST_F(Requests, SlowHealthTimesOut)
{
    start_outside_backend({ { "health_delay_ms", 2500 } });
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(backend_health_ok(t));
    EXPECT_FALSE(backend_answers(t));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4000));
}

TEST_F(Requests, LogTexts)
{
    start_outside_backend({
        { "shutdown", "refuse" },
        { "routes",
            {
                { "POST /system/checkpoint", { { "status", 200 }, { "body", R"({"success":false,"error":"disk full SECRET"})" } } },
                { "POST /ollama/stop", { { "status", 200 }, { "body", R"({"success":true,"notice":"engine was idle"})" } } },
                { "POST /system/shell-pid", { { "status", 404 }, { "body", "nope" } } },
            } },
    });
    EXPECT_FALSE(request_graceful_shutdown(t, std::nullopt));
    EXPECT_TRUE(logged("[ORVEN] graceful shutdown REFUSED by the backend (HTTP 503 Service Unavailable) \u2014 falling back to "
                       "checkpoint-then-kill; the lifespan shutdown block will not run this quit\n"));
    fallback_pre_quit_checkpoint(t, std::nullopt);
    EXPECT_TRUE(logged("[ORVEN] fallback pre-quit DuckDB checkpoint FAILED (HTTP 200 OK, success=false; body withheld)\n"));
    EXPECT_FALSE(logged("SECRET"));
    stop_managed_ollama(t, std::nullopt);
    EXPECT_TRUE(logged("[ORVEN] updater guard: backend's managed Ollama stop succeeded (#698); notice: engine was idle\n"));
    EXPECT_EQ(hand_off_shell_pid(t, { { "pid", 1 } }, std::nullopt), std::nullopt);
    EXPECT_TRUE(logged("[ORVEN] #4972: backend refused the shell-pid handoff (HTTP 404 Not Found)\n"));
    auto handoff = requests("POST", "/system/shell-pid");
    ASSERT_EQ(handoff.size(), 1u);
    EXPECT_EQ(handoff[0]["body"], R"({"pid":1})");
    EXPECT_EQ(handoff[0]["headers"]["content-type"], "application/json");
}

TEST_F(Requests, QuietOutcomes)
{
    start_outside_backend({
        { "runs", json::array() },
        { "routes",
            {
                { "POST /system/checkpoint", { { "status", 500 }, { "body", R"({"success" : false, "x": {"success":true}})" } } },
                { "POST /ollama/stop", { { "status", 500 }, { "body", "plain text" }, { "content_type", "text/plain" } } },
                { "POST /system/shell-pid", { { "status", 200 }, { "body", "<html>ok</html>" } } },
            } },
    });
    std::size_t before = shell_log().size();
    fallback_pre_quit_checkpoint(t, std::nullopt);
    EXPECT_EQ(hand_off_shell_pid(t, { { "pid", 1 } }, std::nullopt), std::nullopt);
    EXPECT_EQ(shell_log().size(), before) << shell_log();
    stop_managed_ollama(t, std::nullopt);
    EXPECT_TRUE(logged("[ORVEN] updater guard: backend's managed Ollama stop returned HTTP 500 Internal Server Error; falling back to "
                       "the OS-level sweep\n"));
}

TEST(ReplyText, CharsetAndByteOrderMark)
{
    EXPECT_EQ(decode_reply_text("\xEF\xBB\xBF{\"success\":false}", "application/json; charset=latin1"), "{\"success\":false}");
    EXPECT_EQ(decode_reply_text(std::string("{\0\"\0s\0", 6), "application/json; charset=utf-16le"), "{\"s");
    EXPECT_EQ(decode_reply_text(std::string("\xFE\xFF\0{", 4), "text/plain"), "{");
    EXPECT_EQ(decode_reply_text("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(decode_reply_text("bad \xFF", "text/plain"), "bad \xEF\xBF\xBD");
}

} // namespace
