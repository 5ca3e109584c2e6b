// The supervision against the real analysis backend of the install tree
// (<build>/backend/orven-backend, laid out by scripts/setup-backend.sh).
// Skipped when the build has no backend.

#include "support/supervision_world.h"

#include "lifecycle/backend_requests.h"
#include "lifecycle/backend_setup.h"

using namespace orven;
using namespace orven::test;

namespace {

class RealBackend : public SupervisionWorld {
protected:
    void SetUp() override
    {
        SupervisionWorld::SetUp();
        const char* override_tree = std::getenv("ORVEN_REAL_BACKEND_TREE");
        m_real_tree = override_tree ? fs::path(override_tree) : fs::path(ORVEN_INSTALL_TREE);
        // The build lays the backend out (scripts/setup-backend.sh); a tree
        // without it is a broken build, not a reason to check nothing.
        ASSERT_TRUE(fs::exists(m_real_tree / "backend" / "orven-backend")) << "no backend in " << m_real_tree;
        m_app->resources = m_real_tree;
        // The real boot takes as long as it takes; only the crash handling is
        // made quick.
        LifecycleTiming timing;
        timing.crash_watch_poll = std::chrono::milliseconds(100);
        timing.restart_first_delay = std::chrono::milliseconds(200);
        set_lifecycle_timing_for_tests(timing);
    }

    fs::path m_real_tree;
};

TEST_F(RealBackend, BecomesReadyAndComesBackAfterACrash)
{
    setup_backend(m_app, PlainThread::current());
    ASSERT_TRUE(m_app->wait_for("backend-ready", 1, std::chrono::seconds(120))) << shell_log();
    EXPECT_TRUE(m_app->events("backend-error").empty());
    EXPECT_TRUE(logged("s (sidecar spawned: true)\n"));
    EXPECT_TRUE(read_backend_token()) << "the backend writes its session token";

    pid_t first = backend().child_pid().value_or(0);
    ASSERT_NE(first, 0);
    ::kill(first, SIGSEGV);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 1, std::chrono::seconds(10)));
    auto payload = m_app->events("backend-exited")[0].payload;
    EXPECT_EQ(payload["signal"], 11);
    EXPECT_EQ(payload["autoRestart"], true);
    EXPECT_EQ(payload["duringBoot"], false);
    ASSERT_TRUE(eventually([&] { return backend().child_pid().value_or(first) != first; }, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return backend_health_ok(PlainThread::current()); }, std::chrono::seconds(120)));
}

} // namespace
