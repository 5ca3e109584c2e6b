/*
 * Drives backend_boot_wait to its different ends: ready, refused for a wrong token, port held by
 * someone else, stalled, out of time, or recovered with a backend of our own. The wait runs on the
 * test's thread and returns when the outcome is settled, so events, dialogs and log lines can be
 * checked right after it. Its flag tells whether the shell spawned the backend or adopted a
 * running one; the adopted cases bring in the token check and the recovery. The backend, or
 * whatever else holds the port, must be set up before the wait begins.
 */
#include "support/supervision_world.h"

#include "lifecycle/boot_wait.h"

using namespace orven;
using namespace orven::test;

namespace {

class BootWait : public SupervisionWorld {
protected:
    void wait(bool spawned) { backend_boot_wait(m_app, spawned, PlainThread::current()); }

    // The events that tell the outcome; progress events may come between
    // them whenever the child writes to its log.
    std::vector<std::string> event_names()
    {
        std::vector<std::string> out;
        for (auto& e : m_app->events())
            if (e.event != "backend-boot-progress")
                out.push_back(e.event);
        return out;
    }

    // A copy of the stand-in under another name: some other program.
    fs::path foreign_program()
    {
        // The port's owner is judged by its program name. This copy behaves exactly like the
        // backend, so the name is the one thing that makes it foreign.
        auto exe = m_root / "foreign-server";
        fs::copy_file(ORVEN_STANDIN_BACKEND, exe, fs::copy_options::overwrite_existing);
        return exe;
    }
};

TEST_F(BootWait, SpawnedBackendAnsweringFirstPollIsReady)
{
    start_own_backend();
    wait(true);
    EXPECT_EQ(event_names(), std::vector<std::string> { "backend-ready" });
    // An answer to the first poll ends the wait before there is progress to tell. That also makes
    // the ready event the first one in the list, as the next line expects.
    EXPECT_TRUE(m_app->events("backend-boot-progress").empty());
    EXPECT_EQ(m_app->events()[0].payload, true);
    EXPECT_TRUE(backend().ready);
    // The seconds in front of this text vary from run to run, so just the fixed end of the line is
    // matched.
    EXPECT_TRUE(logged("s (sidecar spawned: true)\n"));
}

TEST_F(BootWait, AdoptedBackendMustKnowThisSessionsToken)
{
    struct Case {
        const char* name;
        json script;
        bool ready;
    };
    // The token in the reply decides, not the HTTP status: the right token with status 500 is
    // accepted, while a reply without a data member is refused. A token that is not a string
    // counts as no match. In the last case the backend answers s1, but there is no server.token to
    // compare it with, so it cannot be confirmed.
    const Case cases[] = {
        { "right token", { { "token", "s1" } }, true },
        { "right token on the IPv6 wildcard", { { "token", "s1" }, { "listen_host", "::" } }, true },
        { "right token with status 500", { { "token", "s1" }, { "routes", { { "GET /system/token", { { "status", 500 } } } } } }, true },
        { "other token", { { "token", "s1" }, { "token_reply", "s2" } }, false },
        { "token not a string", { { "token", "s1" }, { "token_reply", 5 } }, false },
        { "no data member", { { "token", "s1" }, { "routes", { { "GET /system/token", { { "body", R"({"success":true})" } } } } } }, false },
        { "reply not JSON", { { "token", "s1" }, { "routes", { { "GET /system/token", { { "body", "<html>" } } } } } }, false },
        { "no server.token", { { "token_reply", "s1" } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A token file left by the case before would give the last case something to compare with.
        fs::remove(resolve_data_dir() / "server.token");
        auto app = std::make_shared<FakeLifecycleApp>();
        // A new app with its own BackendProcess starts each case with no events and ready unset.
        // Putting it in m_app makes wait, event_names and backend() use it too.
        app->manage(std::make_shared<BackendProcess>());
        m_app = app;
        pid_t pid = start_outside_backend(c.script);
        wait(false);
        if (c.ready) {
            EXPECT_EQ(event_names(), std::vector<std::string> { "backend-ready" });
            EXPECT_TRUE(logged("s (sidecar spawned: false)\n"));
        } else {
            // Being refused is told three times with one text: as the error, as the foreign owner
            // and in the dialog. The owner here carries the backend's own name, so the text speaks
            // of an earlier copy.
            ASSERT_EQ(event_names(), (std::vector<std::string> { "backend-error", "backend-foreign-owner" }));
            auto text = app->events()[0].payload.get<std::string>();
            EXPECT_EQ(app->events()[1].payload, text);
            EXPECT_TRUE(text.starts_with("ORVEN could not start because an earlier copy of ORVEN is already running and using port "
                + std::to_string(m_port) + " (orven-backend, pid " + std::to_string(pid) + ")"))
                << text;
            ASSERT_EQ(app->boxes().size(), 1u);
            EXPECT_EQ(app->boxes()[0].title, "ORVEN could not start");
            EXPECT_EQ(app->boxes()[0].text, text);
            EXPECT_FALSE(backend().ready);
            EXPECT_TRUE(logged("[ORVEN] #606: port " + std::to_string(m_port)
                + " answered /health but did NOT know this session's token \u2014 refusing to treat it as ORVEN's own backend. Owner: pid="
                + std::to_string(pid) + " name=orven-backend\n"));
        }
        ::kill(pid, SIGKILL);
        // The kill takes effect a little later. Until the port is free the next case's backend
        // could not bind it.
        ASSERT_TRUE(eventually([&] { return !listening(); }));
    }
}

TEST_F(BootWait, ForeignListenerAnsweringHealthIsNeverReady)
{
    pid_t pid = start_outside_backend({ { "token_reply", "whatever" } }, foreign_program());
    // A token does exist here, but the listener answers "whatever", so the refusal comes from the
    // mismatch and not from a missing file.
    std::ofstream(resolve_data_dir() / "server.token") << "ours";
    wait(false);
    ASSERT_EQ(event_names(), (std::vector<std::string> { "backend-error", "backend-foreign-owner" }));
    EXPECT_EQ(m_app->events()[1].payload, "ORVEN could not start because another program (foreign-server, pid " + std::to_string(pid)
            + ") is already using port " + std::to_string(m_port)
            + ", ORVEN's own connection port.\n\nThis is often a VPN client, an SSH tunnel, or Docker. Close it (or disconnect the "
              "VPN/tunnel), then reopen ORVEN.");
    EXPECT_FALSE(backend().ready);
}

TEST_F(BootWait, ForeignOwnerIsNamedEarly)
{
    // Status 503 keeps the port taken without ever looking healthy, so the token question does not
    // arise and the owner's name has to settle the matter.
    pid_t pid = start_outside_backend({ { "health_status", 503 } }, foreign_program());
    start_own_backend();
    wait(true);
    // Naming a foreign owner early sends this event alone. The give-up in the next test sends
    // backend-error in front of it.
    ASSERT_EQ(event_names(), std::vector<std::string> { "backend-foreign-owner" });
    EXPECT_TRUE(m_app->events("backend-foreign-owner")[0].payload.get<std::string>().starts_with(
        "ORVEN could not start because another program (foreign-server, pid " + std::to_string(pid) + ")"));
    ASSERT_EQ(m_app->boxes().size(), 1u);
    EXPECT_TRUE(logged("[ORVEN] #4238: port " + std::to_string(m_port) + " is held by a non-ORVEN program (pid=" + std::to_string(pid)
        + " name=foreign-server) after "));
    // Kept for a page that listens only later: the wait may end before the
    // window exists.
    auto kept = backend().boot_record.events();
    // back() on an empty list is undefined, so the test stops here if nothing was kept.
    ASSERT_FALSE(kept.empty());
    // The record is ordered by the latest send, so the event that ended the wait is the last
    // entry.
    EXPECT_EQ(kept.back(), (BootRecord::Event { "backend-foreign-owner", m_app->events("backend-foreign-owner")[0].payload }));
}

TEST_F(BootWait, EarlierCopyIsNamedOnlyAtTheGiveUp)
{
    // The same 503 as in the test before, but under the backend's own name. That does not count as
    // foreign, so the wait carries on until it gives up.
    pid_t pid = start_outside_backend({ { "health_status", 503 } });
    start_own_backend();
    wait(true);
    EXPECT_EQ(event_names(), (std::vector<std::string> { "backend-error", "backend-foreign-owner" }));
    ASSERT_EQ(m_app->boxes().size(), 1u);
    std::string text = m_app->boxes()[0].text;
    EXPECT_TRUE(text.starts_with("ORVEN could not start because an earlier copy of ORVEN is already running and using port "
        + std::to_string(m_port) + " (orven-backend, pid " + std::to_string(pid) + ")"))
        << text;
    // The heading must be there whoever is blamed; the lines under it depend on how far the child
    // got and are left unchecked.
    EXPECT_NE(text.find("\n\nLast log lines:\n"), std::string::npos);
    EXPECT_TRUE(logged("[ORVEN] #4277: giving up on the backend after "));
}

TEST_F(BootWait, BackendThatNeverBindsStalls)
{
    // The child writes two lines and then falls silent without binding. Once the log stops
    // changing, the stall limit runs out before the overall one.
    write_script({ { "never_bind", true }, { "boot_lines", { "[boot] import numpy: slow", "still importing" } } });
    start_backend_locked(m_app, PlainThread::current());
    wait(true);
    EXPECT_EQ(event_names(), std::vector<std::string> { "backend-error" });
    // Looks at the last event, since progress events for the numpy step may come before the error.
    // The payload is the log tail, unmarked lines included.
    EXPECT_EQ(m_app->events().back().payload, "[boot] import numpy: slow\nstill importing");
    ASSERT_EQ(m_app->boxes().size(), 1u);
    EXPECT_EQ(m_app->boxes()[0].text,
        "ORVEN's analysis engine stopped making progress while starting (no activity for 60 seconds).\n\nLast log lines:\n"
        "[boot] import numpy: slow\nstill importing");
    EXPECT_TRUE(logged("(Stalled; last log change "));
    // With nobody on the port there is no owner to blame, so the dialog keeps its stall headline.
    EXPECT_TRUE(m_app->events("backend-foreign-owner").empty());
    EXPECT_FALSE(backend().ready);
}

TEST_F(BootWait, ProgressAtMostEveryTwoSecondsUntilTheCeiling)
{
    json lines = json::array();
    // Sixty lines at 100 ms apart keep the log changing for about six seconds. Every new line puts
    // off the stall limit, which leaves the overall ceiling to end the wait.
    for (int i = 1; i <= 60; ++i)
        lines.push_back("[boot] step " + std::to_string(i) + ": detail");
    write_script({ { "never_bind", true }, { "boot_lines", lines }, { "boot_line_interval_ms", 100 } });
    start_backend_locked(m_app, PlainThread::current());
    wait(true);

    auto progress = m_app->events("backend-boot-progress");
    ASSERT_GE(progress.size(), 3u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        // Numbering starts at 1 and has no gaps: index 0 carries 1. Steps skipped because of the
        // spacing use up no number.
        EXPECT_EQ(progress[i].payload["seq"], i + 1);
        EXPECT_TRUE(progress[i].payload["step"].get<std::string>().starts_with("step ")) << progress[i].payload;
        if (i > 0) {
            // The spacing is measured between recorded arrivals, not between the moments the wait
            // decided to send; 5 ms allow for that difference.
            EXPECT_GE(progress[i].at - progress[i - 1].at, fast_timing().boot_progress_spacing - std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(m_app->boxes().size(), 1u);
    EXPECT_TRUE(m_app->boxes()[0].text.starts_with("ORVEN's analysis engine did not finish starting within 10 minutes.\n\nLast log lines:\n"));
    EXPECT_TRUE(logged("(CeilingReached; last log change "));
}

// The page is told the step the log ends on: one written before the wait's
// first look at the log, or one that came sooner than the spacing after the
// step before and then nothing more.
TEST_F(BootWait, ProgressNamesTheLastStepOfTheLog)
{
    struct Case {
        const char* name;
        json script;
        bool written_before_the_wait;
    };
    // In the first case the log does not change after the wait starts, so watching for changes
    // alone would miss the step. In the second, "models" comes at about 200 ms and "store" at
    // about 300 ms; "store" is held back by the spacing and must still be told although no further
    // line arrives.
    const Case cases[] = {
        { "a step before the wait began", { { "never_bind", true }, { "boot_lines", { "[boot] store: open" } } }, true },
        { "a step soon after the one before",
            { { "never_bind", true }, { "boot_start_delay_ms", 200 }, { "boot_line_interval_ms", 100 },
                { "boot_lines", { "[boot] models: load", "[boot] store: open" } } },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one app and its events pile up, so the count from before shows whether
        // this case added one.
        auto told_before = m_app->events("backend-boot-progress").size();
        write_script(c.script);
        start_backend_locked(m_app, PlainThread::current());
        if (c.written_before_the_wait)
            ASSERT_TRUE(eventually([] { return slurp(resolve_data_dir() / "backend.log").find("[boot] store") != std::string::npos; }));
        wait(true);
        auto progress = m_app->events("backend-boot-progress");
        EXPECT_GT(progress.size(), told_before);
        // Without this check the last event could be the one from the case before, which names the
        // same step.
        if (progress.size() > told_before)
            EXPECT_EQ(progress.back().payload["step"], "store");
        // The child never ends by itself. It is killed and the slot emptied, because a start does
        // nothing while a child of ours is still in the slot.
        if (auto pid = backend().child_pid())
            ::kill(*pid, SIGKILL);
        backend().child.lock()->reset();
    }
}

TEST_F(BootWait, UnansweringAdoptedBackendIsReplacedOnce)
{
    // Nothing listens although the flag says a backend was adopted, as if it had died just after
    // it was found healthy. The wait spawns a replacement, goes on waiting for it, and from then
    // on reports it as spawned.
    wait(false);
    EXPECT_TRUE(logged("[ORVEN] #437 recovery: the backend we reused at launch has not answered /health in "));
    EXPECT_TRUE(logged("Port " + std::to_string(m_port) + " currently: no listener found\n"));
    EXPECT_TRUE(logged("[ORVEN] #437 recovery: spawned our own backend sidecar\n"));
    EXPECT_EQ(event_names(), std::vector<std::string> { "backend-ready" });
    EXPECT_TRUE(logged("s (sidecar spawned: true)\n"));
    // A single start entry: the recovery is not tried again while the replacement boots.
    EXPECT_EQ(journal("start").size(), 1u);
}

TEST_F(BootWait, WithoutABackendToSpawnTheWaitEndsWithTheLogTail)
{
    // With the executable gone the recovery has nothing to spawn, and the wait has to run out its
    // original time.
    fs::remove(m_tree / "backend" / "orven-backend");
    wait(false);
    EXPECT_TRUE(logged("[ORVEN] #437 recovery: could not spawn our own sidecar either (see the [ORVEN] failed to spawn backend line above, "
                       "if any) \u2014 falling back to waiting out the original timeout\n"));
    EXPECT_EQ(event_names(), std::vector<std::string> { "backend-error" });
    // No backend ever wrote a log, so the tail is an empty string and not null.
    EXPECT_EQ(m_app->events("backend-error")[0].payload, "");
    // Only a backend the shell spawned gets the dialog.
    EXPECT_TRUE(m_app->boxes().empty());
}

TEST(BootFailureText, HeadlineUnlessSomeoneElseHoldsThePort)
{
    // The last argument is the pid of our own child. With no owner, or with the port held by pid 5
    // itself, the headline stands; pid 6 is somebody else, and the port message replaces it. The
    // log heading stays even when the tail is empty.
    EXPECT_EQ(boot_failure_text(8000, "Head.", "a\nb", std::nullopt, 5u), "Head.\n\nLast log lines:\na\nb");
    EXPECT_EQ(boot_failure_text(8000, "Head.", "", PortOwner { 5, "x" }, 5u), "Head.\n\nLast log lines:\n");
    EXPECT_TRUE(boot_failure_text(8000, "Head.", "", PortOwner { 6, "x" }, 5u).starts_with("ORVEN could not start because another program (x, pid 6)"));
}

} // namespace
