#include "lifecycle/backend_shutdown.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lifecycle/backend_process.h"
#include "lifecycle/lifecycle_state.h"
#include "core/shell_log.h"
#include "core/timing.h"
#include "support/standin_runner.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

using namespace orven;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// The shell log of the test process, read from where the test began.
class LogTail {
public:
    LogTail()
    {
        static const test::TempDir log_dir("orven-log");
        static const fs::path dir = [] {
            init_shell_log(log_dir.path());
            return log_dir.path();
        }();
        m_path = dir / "shell.log";
        std::error_code ec;
        m_start = fs::exists(m_path) ? fs::file_size(m_path, ec) : 0;
    }
    std::vector<std::string> lines_containing(std::string_view text) const
    {
        std::ifstream in(m_path);
        in.seekg(static_cast<std::streamoff>(m_start));
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    fs::path m_path;
    std::uintmax_t m_start = 0;
};

json read_json(const fs::path& path)
{
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

class Shutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::test_port();
        app->manage(std::make_shared<BackendProcess>());
        EXITED_UNEXPECTEDLY = false;
        // Never the real install directory: the test binaries' folder holds
        // the other tests, which a sweep would end.
        fs::create_directories(home.root / "empty-install");
        set_shutdown_install_dir_for_tests(home.root / "empty-install");
        // The shell waits 13 s for a backend that accepted the stop; the
        // tests wait a moment long enough for the stand-ins to go on their
        // own, so that a stop that never happens costs little time.
        LifecycleTiming timing;
        timing.shutdown_exit_wait = exit_wait;
        set_lifecycle_timing_for_tests(timing);
    }
    void TearDown() override { set_lifecycle_timing_for_tests(LifecycleTiming {}); }
    BackendProcess& backend() { return app->state<BackendProcess>(); }

    // Starts the stand-in and hands its record to the shell, as a spawn would.
    std::unique_ptr<test::Backend> spawn(json script)
    {
        script["marker"] = { { "started_at", "x" }, { "exit_signal", 9 } };
        auto b = std::make_unique<test::Backend>(home, script);
        *backend().child.lock() = std::move(b->process);
        b->process.reset();
        return b;
    }
    fs::path marker() const { return home.data_dir() / "logs" / "session_marker.json"; }

    static constexpr std::chrono::milliseconds exit_wait { 3000 };
    test::DataHome home;
    LogTail log;
    std::shared_ptr<test::FakeApp> app = std::make_shared<test::FakeApp>();
};

} // namespace

TEST_F(Shutdown, AnAcceptedStopIsWaitedForAndRecordedWithTheBackendsOwnCode)
{
    auto b = spawn({ { "shutdown", "exit" }, { "shutdown_exit_delay_ms", 1000 }, { "shutdown_exit_code", 7 } });
    auto generation = LIFECYCLE_GENERATION.load();

    shutdown_backend(app, PlainThread::current());

    EXPECT_EQ(LIFECYCLE_GENERATION.load(), generation + 1);
    EXPECT_TRUE(backend().stop_requested);
    EXPECT_FALSE(backend().child_pid());
    auto m = read_json(marker());
    EXPECT_EQ(m["exit_code"], 7);
    EXPECT_EQ(m["intentional"], true);
    EXPECT_EQ(m["clean"], true);
    EXPECT_EQ(m["started_at"], "x");
    EXPECT_FALSE(m.contains("exit_signal"));
    EXPECT_TRUE(app->emitted.empty()) << "an exit the shell asked for sends no event";
    EXPECT_EQ(b->requests("POST", "/system/checkpoint"), 0);

    // Every later call for the same backend process only logs, and still
    // calls off pending restarts.
    shutdown_backend(app, PlainThread::current());
    EXPECT_EQ(LIFECYCLE_GENERATION.load(), generation + 2);
    EXPECT_EQ(log.lines_containing("[ORVEN] shutdown_backend: already ran for this process, skipping").size(), 1u);
    EXPECT_EQ(b->requests("POST", "/system/shutdown"), 1);
}

TEST_F(Shutdown, ARefusedStopGetsOneCheckpointAndAnImmediateKill)
{
    auto b = spawn({ { "shutdown", "refuse" } });
    auto started = Clock::now();
    shutdown_backend(app, PlainThread::current());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(b->requests("POST", "/system/checkpoint"), 1);
    EXPECT_EQ(read_json(marker())["exit_code"], 1);
    EXPECT_EQ(log.lines_containing("graceful shutdown REFUSED by the backend (HTTP 503 Service Unavailable)").size(), 1u);
}

// The backend accepts the stop and never goes: the shell waits out the whole
// exit wait (13 s in production) before it kills.
TEST_F(Shutdown, AnAcceptedStopThatNeverHappensIsKilledWhenTheExitWaitRunsOut)
{
    EXPECT_EQ(LifecycleTiming {}.shutdown_exit_wait, std::chrono::seconds(13));
    auto b = spawn({ { "shutdown", "ignore" }, { "ignore_sigterm", true } });
    auto started = Clock::now();
    shutdown_backend(app, PlainThread::current());
    auto took = Clock::now() - started;
    EXPECT_GE(took, exit_wait);
    EXPECT_LT(took, exit_wait + std::chrono::seconds(3));
    EXPECT_EQ(read_json(marker())["exit_code"], 1);
    EXPECT_EQ(b->requests("POST", "/system/checkpoint"), 0);
}

TEST_F(Shutdown, AnAdoptedBackendIsWaitedForWhileItAnswersThenSwept)
{
    // The adopted backend runs from a folder of its own, which stands in for
    // the install directory: the sweep must find and end it there.
    fs::path install = home.root / "install";
    fs::create_directories(install / "backend");
    fs::copy_file(ORVEN_STANDIN_BACKEND, install / "backend" / "orven-backend");
    set_shutdown_install_dir_for_tests(install);

    auto script = json { { "shutdown", "ignore" }, { "hang_after_ms", 2000 },
        { "marker", { { "clean", false }, { "run", 3 } } }, { "journal", "" } };
    std::ofstream(home.root / "adopted.json") << script.dump();
    auto env = os::current_environment();
    env["ORVEN_SIDECAR_PORT"] = std::to_string(test::test_port());
    env["ORVEN_STANDIN_SCRIPT"] = (home.root / "adopted.json").string();
    auto adopted = os::Process::spawn({ .executable = (install / "backend" / "orven-backend").string(), .environment = env,
        .standard_error = os::Stdio::inherit(), .die_with_parent = true });
    ASSERT_TRUE(adopted);
    auto thread = PlainThread::current();
    for (int i = 0; i < 100 && !backend_answers(thread); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto started = Clock::now();
    shutdown_backend(app, thread);
    auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(8));

    auto ended = adopted->wait_for(std::chrono::seconds(5));
    ASSERT_TRUE(ended && *ended) << "the sweep left the adopted backend running";
    auto swept = log.lines_containing("[ORVEN] shutdown_backend fallback sweep (#437): ");
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_NE(swept[0].find("(pid " + std::to_string(adopted->pid()) + ")"), std::string::npos) << swept[0];

    auto m = read_json(marker());
    EXPECT_EQ(m["clean"], true);
    EXPECT_EQ(m["intentional"], true);
    EXPECT_EQ(m["run"], 3);
    EXPECT_TRUE(m["exited_at"].is_string());
    EXPECT_FALSE(m.contains("exit_code"));
}

TEST_F(Shutdown, AnAdoptedBackendAfterAnUnexpectedExitLeavesTheMarkerAlone)
{
    fs::create_directories(marker().parent_path());
    std::ofstream(marker()) << R"({"b":1,"a":2})";
    EXITED_UNEXPECTEDLY = true;

    // Nothing answers: the stop is refused at once and nothing is waited for.
    shutdown_backend(app, PlainThread::current());

    std::ifstream in(marker());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"b":1,"a":2})");

    // Without a marker file nothing is created.
    EXITED_UNEXPECTEDLY = false;
    fs::remove(marker());
    backend().shutdown_done = false;
    shutdown_backend(app, PlainThread::current());
    EXPECT_FALSE(fs::exists(marker()));
}
