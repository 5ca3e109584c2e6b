#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/fake_lifecycle_app.h"
#include "lifecycle/backend_exit.h"
#include "lifecycle/backend_process.h"
#include "core/data_dir.h"
#include "core/shell_log.h"
#include "support/temp_dir.h"

using namespace orven;
using orven::test::FakeLifecycleApp;
using nlohmann::json;

namespace {

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    return b.str();
}

class ExitRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        std::filesystem::create_directories(resolve_data_dir() / "logs");
        init_shell_log(resolve_data_dir());
        m_app = std::make_shared<FakeLifecycleApp>();
        m_app->manage(std::make_shared<BackendProcess>());
    }

    void write_marker(const std::string& text) { std::ofstream(session_marker_path(), std::ios::binary) << text; }
    std::string shell_log() { return slurp(resolve_data_dir() / "shell.log"); }

    test::TempDir m_tmp { "orven-exit" };
    std::filesystem::path m_root = m_tmp.path();
    std::shared_ptr<FakeLifecycleApp> m_app;
};

TEST_F(ExitRecord, CrashKeepsBackendKeysAndSendsEvent)
{
    m_app->state<BackendProcess>().ready = true;
    write_marker(R"({"zeta":{"b":1,"a":[2,{"y":1,"x":0}]},"exit_signal":6,"clean":false,"alpha":"kept"})");
    record_backend_exit(*m_app, { static_cast<std::int32_t>(0xC0000005), std::nullopt }, false, true);

    json marker = json::parse(slurp(session_marker_path()));
    EXPECT_EQ(marker["exit_code"], 3221225477u);
    EXPECT_EQ(marker["intentional"], false);
    EXPECT_EQ(marker["clean"], false);
    EXPECT_FALSE(marker.contains("exit_signal"));
    EXPECT_EQ(marker["alpha"], "kept");
    // Compact, keys in byte order at every level.
    std::string text = slurp(session_marker_path());
    EXPECT_TRUE(text.starts_with(R"({"alpha":"kept","clean":false,"exit_code":3221225477,"exited_at":")")) << text;
    EXPECT_NE(text.find(R"("zeta":{"a":[2,{"x":0,"y":1}],"b":1}})"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_match(marker["exited_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)")));

    auto events = m_app->events("backend-exited");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"autoRestart":true,"code":-1073741819,"duringBoot":false,"signal":null,"signalName":null})");
    // No stray temporary file next to the marker.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(resolve_data_dir() / "logs"), {}), 1);
    // The marker was left readable by all; the rewrite is the user's alone.
    EXPECT_EQ(std::filesystem::status(session_marker_path()).permissions() & std::filesystem::perms::mask,
        std::filesystem::perms(0600));
}

TEST_F(ExitRecord, IntentionalExitMarksCleanAndStaysQuiet)
{
    write_marker(R"({"b":1})");
    record_backend_exit(*m_app, { -1, std::nullopt }, true, false);
    json marker = json::parse(slurp(session_marker_path()));
    EXPECT_EQ(marker["clean"], true);
    EXPECT_EQ(marker["intentional"], true);
    EXPECT_EQ(marker["exit_code"], 4294967295u);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(ExitRecord, UnusableMarkerIsLeftAloneAndEventStillSent)
{
    const std::string line = "[ORVEN] #4366: session marker missing or corrupt; the exit is still sent to the window";
    for (const char* content : { "", "[1,2]", "{not json" }) {
        std::filesystem::remove(session_marker_path());
        if (*content)
            write_marker(content);
        std::size_t before = shell_log().size();
        record_backend_exit(*m_app, backend_exit_from_status(os::ExitStatus::killed_by(11)), false, false);
        EXPECT_NE(shell_log().substr(before).find(line), std::string::npos) << content;
        if (*content)
            EXPECT_EQ(slurp(session_marker_path()), content);
        else
            EXPECT_FALSE(std::filesystem::exists(session_marker_path()));
    }
    auto events = m_app->events("backend-exited");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload.dump(), R"({"autoRestart":false,"code":139,"duringBoot":true,"signal":11,"signalName":"SIGSEGV"})");
}

// A backend that ends before it is ready leaves its reason in shell.log: the
// exit code the page also gets, and the last line of its own log.
TEST_F(ExitRecord, AnExitDuringStartUpIsExplainedInTheShellLog)
{
    const std::string prefix = "[ORVEN] the backend exited during start-up with code ";
    struct Case {
        const char* name;
        bool ready, intentional;
        BackendExit exit;
        std::string backend_log;
        std::string expected;   // empty: no such line
    } cases[] = {
        { "damaged database", false, false, { 3, std::nullopt },
            "starting\nERROR: the database file is damaged: checksum mismatch in block 7\n\n",
            prefix + "3; its last log line: ERROR: the database file is damaged: checksum mismatch in block 7" },
        { "killed without a word", false, false, { 137, 9 }, "", prefix + "137 (signal 9); its log is empty" },
        { "a very long last line", false, false, { 1, std::nullopt }, "Traceback\n" + std::string(600, 'x'),
            prefix + "1; its last log line: " + std::string(500, 'x') + "..." },
        { "after start-up", true, false, { 3, std::nullopt }, "ERROR: gone\n", "" },
        { "stopped by the shell", false, true, { 0, std::nullopt }, "bye\n", "" },
    };
    for (const auto& c : cases) {
        m_app->state<BackendProcess>().ready = c.ready;
        std::ofstream(resolve_data_dir() / "backend.log", std::ios::binary | std::ios::trunc) << c.backend_log;
        std::size_t before = shell_log().size();
        record_backend_exit(*m_app, c.exit, c.intentional, false);
        std::string written = shell_log().substr(before);
        if (c.expected.empty()) {
            EXPECT_EQ(written.find(prefix), std::string::npos) << c.name << ": " << written;
        } else {
            EXPECT_NE(written.find(c.expected + "\n"), std::string::npos) << c.name << ": " << written;
        }
    }
    // The page's event carries the same code.
    auto events = m_app->events("backend-exited");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].payload["code"], 3);
    EXPECT_EQ(events[0].payload["duringBoot"], true);
}

TEST(ExitPayload, SignalNames)
{
    EXPECT_EQ(backend_exit_payload({ 137, 9 }, false, false)["signalName"], "SIGKILL");
    EXPECT_TRUE(backend_exit_payload({ 138, 10 }, false, false)["signalName"].is_null());
    json marker = { { "exit_signal", 3 } };
    record_exit_signal(marker, 9);
    EXPECT_EQ(marker["exit_signal"], 9);
    record_exit_signal(marker, std::nullopt);
    EXPECT_FALSE(marker.contains("exit_signal"));
}

} // namespace
