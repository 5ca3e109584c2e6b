/*
 * Covers what follows a finished boot: the crash watch that restarts a dead backend, the
 * restart_backend command, and the watch over an adopted backend that may be leaving. The process
 * tests kill or script a real child, then follow the events, the shell's log and the journal of
 * starts. They steer through state shared with the code under test, namely the ready flag, the
 * child slot, LIFECYCLE_GENERATION and QUIT_STATE. The decision whether an exit deserves a restart
 * is also tested by itself, with made-up times in place of waiting.
 */
#include "support/supervision_world.h"

#include "lifecycle/adopted_watch.h"
#include "main/dispatcher.h"

using namespace orven;
using namespace orven::test;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

class CrashWatch : public SupervisionWorld {
protected:
    // A backend of ours that finished booting, under a crash watch.
    pid_t start_ready_backend()
    {
        pid_t pid = start_own_backend();
        // Set by hand, since no boot wait runs here, and before the watch is armed: an exit while
        // ready is false counts as a crash during boot and is not restarted.
        backend().ready = true;
        arm_crash_watch(m_app);
        return pid;
    }

    // Waits until the crash watch's restart put a new child in the slot.
    pid_t wait_for_new_child(pid_t old)
    {
        pid_t now = 0;
        EXPECT_TRUE(eventually([&] {
            // Zero stands for an empty slot, which occurs between the old child's end and the
            // restart. Just a pid that is neither zero nor the old one ends the waiting.
            now = backend().child_pid().value_or(0);
            return now != 0 && now != old;
        })) << shell_log();
        // A child is in its slot before it serves requests, so callers get the pid once the port
        // is open.
        EXPECT_TRUE(eventually([&] { return listening(); }));
        return now;
    }
};

TEST_F(CrashWatch, CrashesAreRestartedUntilTheBudgetIsSpent)
{
    pid_t first = start_ready_backend();
    ::kill(first, SIGSEGV);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 1));
    // The JSON library writes object keys in sorted order, so the whole text can be compared. Code
    // 139 is 128 plus signal 11.
    EXPECT_EQ(m_app->events("backend-exited")[0].payload.dump(),
        R"({"autoRestart":true,"code":139,"duringBoot":false,"signal":11,"signalName":"SIGSEGV"})");
    EXPECT_TRUE(EXITED_UNEXPECTEDLY);
    pid_t second = wait_for_new_child(first);
    EXPECT_TRUE(logged("[ORVEN] #5111: backend restarted automatically after a crash\n"));
    EXPECT_FALSE(EXITED_UNEXPECTEDLY) << "a successful start clears it";

    ::kill(second, SIGABRT);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 2));
    EXPECT_EQ(m_app->events("backend-exited")[1].payload["autoRestart"], true);
    EXPECT_EQ(m_app->events("backend-exited")[1].payload["signalName"], "SIGABRT");
    pid_t third = wait_for_new_child(second);

    ::kill(third, SIGSEGV);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 3));
    EXPECT_EQ(m_app->events("backend-exited")[2].payload["autoRestart"], false);
    // Sleeps past the longer of the two delays, so a third restart would have happened by now.
    // Three starts are the original and the two restarts.
    std::this_thread::sleep_for(fast_timing().restart_second_delay + milliseconds(300));
    EXPECT_EQ(journal("start").size(), 3u);
    EXPECT_FALSE(backend().child_pid());
}

TEST_F(CrashWatch, ExitCodeOneIsNoCrashAndAnEarlyCrashIsDuringBoot)
{
    // An ordinary exit with code 1 is reported but is no crash; having no signal, both signal
    // fields are null.
    write_script({ { "crash_after_ms", 100 }, { "crash_exit_code", 1 } });
    start_ready_backend();
    ASSERT_TRUE(m_app->wait_for("backend-exited", 1));
    EXPECT_EQ(m_app->events("backend-exited")[0].payload.dump(),
        R"({"autoRestart":false,"code":1,"duringBoot":false,"signal":null,"signalName":null})");
    EXPECT_TRUE(EXITED_UNEXPECTEDLY);

    // From here a crash falls into the boot. The same signal 11 that was restarted in the test
    // above must now be left alone.
    backend().ready = false;
    write_script({ { "crash_after_ms", 100 }, { "crash_signal", 11 } });
    // It is gone 100 ms after it binds its port, sooner than a crowded machine may let a
    // probe look: the start is not held until it listens, and the watch finds it ended.
    auto started = start_backend_locked(m_app, PlainThread::current());
    ASSERT_TRUE(started && *started);
    arm_crash_watch(m_app);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 2));
    auto payload = m_app->events("backend-exited")[1].payload;
    EXPECT_EQ(payload["duringBoot"], true);
    EXPECT_EQ(payload["autoRestart"], false);
    // Outlasts the first restart delay. The two starts counted below are the ones this test made
    // itself.
    std::this_thread::sleep_for(fast_timing().restart_first_delay + milliseconds(300));
    EXPECT_EQ(journal("start").size(), 2u);
}

TEST_F(CrashWatch, ShutdownDuringTheDelayCancelsTheRestart)
{
    pid_t pid = start_ready_backend();
    ::kill(pid, SIGSEGV);
    ASSERT_TRUE(m_app->wait_for("backend-exited", 1));
    {
        // What every shutdown does first.
        std::lock_guard lock(LIFECYCLE_LOCK);
        // The delayed restart looks at the generation again before it starts anything, and a
        // changed number tells it that somebody else has taken over. The change has to come before
        // the delay ends, so it is made as soon as the exit is announced.
        ++LIFECYCLE_GENERATION;
    }
    ASSERT_TRUE(eventually([&] { return logged("[ORVEN] #5111: not restarting: a shutdown or restart happened during the delay\n"); }));
    EXPECT_EQ(journal("start").size(), 1u);
}

TEST_F(CrashWatch, RemovedExecutableFailsTheRestart)
{
    pid_t pid = start_ready_backend();
    // A running process survives the removal of its file; it is the next start that fails for lack
    // of it.
    fs::remove(m_tree / "backend" / "orven-backend");
    ::kill(pid, SIGSEGV);
    // The first event announces the crash, the second the failed restart. The second repeats code
    // and signal, takes back autoRestart and adds restartFailed.
    ASSERT_TRUE(m_app->wait_for("backend-exited", 2));
    EXPECT_EQ(m_app->events("backend-exited")[1].payload.dump(),
        R"({"autoRestart":false,"code":139,"duringBoot":false,"restartFailed":true,"signal":11,"signalName":"SIGSEGV"})");
    EXPECT_TRUE(logged("[ORVEN] #5111: automatic restart failed: no bundled backend at " + (m_tree / "backend" / "orven-backend").string()
        + " (dev? run uvicorn manually)\n"));
}

TEST_F(CrashWatch, StartIsRefusedWhileQuittingOrWhileOursRuns)
{
    start_own_backend();
    auto again = start_backend_locked(m_app, PlainThread::current());
    ASSERT_TRUE(again);
    // The call succeeded but carries no child: finding our own backend already running is not an
    // error. A refusal while quitting, below, is one.
    EXPECT_FALSE(*again);
    QUIT_STATE.lock()->phase = QuitPhase::Quitting;
    auto quitting = start_backend_locked(m_app, PlainThread::current());
    ASSERT_FALSE(quitting);
    EXPECT_EQ(quitting.error().message, "the app is quitting");
    // No health request was made, so the refusal comes before the port is even looked at.
    EXPECT_TRUE(requests("GET", "/health").empty());
    // QUIT_STATE is global. Left at Quitting, it would make later starts in this process fail.
    QUIT_STATE.lock()->phase = QuitPhase::Idle;
}

TEST_F(CrashWatch, RestartCommandStopsAndStartsTheBackend)
{
    pid_t first = start_ready_backend();
    // The answer may come after handle_invoke has returned, so the callback shares ownership of
    // its target. An empty optional means not answered yet, which is different from an answer that
    // holds an error.
    auto reply = std::make_shared<std::optional<CommandReply>>();
    Invocation call;
    call.command = "restart_backend";
    call.respond = [reply](std::expected<nlohmann::json, std::string> r) { *reply = r; };
    ASSERT_TRUE(handle_invoke(m_app, call));
    ASSERT_TRUE(eventually([&] { return reply->has_value(); }, seconds(20)));
    ASSERT_TRUE(**reply) << (**reply).error();
    // The three stars go through the pointer, the optional and the expected to the JSON value.
    // Success carries no data, so that value is null.
    EXPECT_TRUE((***reply).is_null());
    EXPECT_TRUE(logged("[ORVEN] #307 item 3: backend restarted via user-initiated restart_backend\n"));
    // The old backend was asked to shut down exactly once, over HTTP.
    EXPECT_EQ(requests("POST", "/system/shutdown").size(), 1u);
    pid_t second = backend().child_pid().value_or(0);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    // The page is told when the new backend is ready.
    EXPECT_TRUE(m_app->wait_for("backend-ready")) << shell_log();
    // The old backend's stop was asked for: no event for it.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(m_app->events("backend-exited").empty());

    QUIT_STATE.lock()->phase = QuitPhase::Quitting;
    Invocation refused;
    refused.command = "restart_backend";
    refused.respond = [reply](std::expected<nlohmann::json, std::string> r) { *reply = r; };
    // Forgets the first answer; otherwise the wait below would end at once on the old success.
    reply->reset();
    // The command is taken on even though it will be refused: the refusal travels through respond,
    // not through this result.
    ASSERT_TRUE(handle_invoke(m_app, refused));
    ASSERT_TRUE(eventually([&] { return reply->has_value(); }, seconds(20)));
    ASSERT_FALSE(**reply);
    EXPECT_EQ((**reply).error(), "ORVEN could not restart the backend (the app is quitting). Close the app and reopen it.");
    QUIT_STATE.lock()->phase = QuitPhase::Idle;
}

TEST(ClassifyExit, DecisionsInOrder)
{
    using Reason = RestartDecision::Reason;
    auto t0 = std::chrono::steady_clock::now();
    const BackendExit segv { 139, 11 };
    CrashHistory h;
    struct Case {
        BackendExit exit;
        bool stop, done, quitting, ready;
        bool restart;
        Reason reason;
    };
    // The rows follow the order of the checks. The second row is done, quitting and ready at once,
    // and StopRequested wins. Codes 137 and 143 are 128 plus signals 9 and 15; an end by either is
    // taken as a kill, not as a crash.
    const Case refusals[] = {
        { segv, true, false, false, true, false, Reason::StopRequested },
        { segv, false, true, true, true, false, Reason::StopRequested },
        { segv, false, false, true, true, false, Reason::Quitting },
        { segv, false, false, false, false, false, Reason::NotReady },
        { { 1, std::nullopt }, false, false, false, true, false, Reason::NotACrash },
        { { 137, 9 }, false, false, false, true, false, Reason::NotACrash },
        { { 143, 15 }, false, false, false, true, false, Reason::NotACrash },
    };
    for (const auto& c : refusals) {
        auto d = classify_backend_exit(c.exit, c.stop, c.done, c.quitting, c.ready, h, t0);
        EXPECT_FALSE(d.restart);
        EXPECT_EQ(d.reason, c.reason);
    }
    // Refused exits leave no trace in the history, so they do not eat into the restart budget.
    EXPECT_TRUE(h.empty());

    // The figures below rest on the default delays and the ten-minute window, so timing set by an
    // earlier test must not linger.
    set_lifecycle_timing_for_tests(LifecycleTiming {});
    // The calls share h, so each decision depends on the restarts granted before it.
    auto crash = [&](BackendExit e, std::chrono::steady_clock::time_point at) { return classify_backend_exit(e, false, false, false, true, h, at); };
    // A crash can be told by its code alone, without a signal. The cast is needed because the
    // value is too large for a signed 32-bit number.
    auto d1 = crash({ static_cast<std::int32_t>(0xC0000005), std::nullopt }, t0);
    EXPECT_TRUE(d1.restart);
    EXPECT_EQ(d1.delay, seconds(2));
    auto d2 = crash({ 134, 6 }, t0 + seconds(100));
    EXPECT_EQ(d2.delay, seconds(10));
    // At 599 s the restarts granted at 0 and 100 s both still lie in the window, which spends the
    // budget of two. The refused crash is not recorded, so the size stays 2.
    auto d3 = crash(segv, t0 + seconds(599));
    EXPECT_FALSE(d3.restart);
    EXPECT_EQ(d3.reason, Reason::BudgetSpent);
    EXPECT_EQ(h.size(), 2u);
    // Ten minutes after the first, one restarted crash remains in the window.
    auto d4 = crash(segv, t0 + seconds(600));
    EXPECT_TRUE(d4.restart);
    EXPECT_EQ(d4.delay, seconds(10));
    // By 1300 s the entries from 100 and 600 s are 1200 and 700 s old. The window is empty, and
    // the count starts again with the short delay.
    auto d5 = crash(segv, t0 + seconds(1300));
    EXPECT_EQ(d5.delay, seconds(2));
}

class AdoptedWatch : public SupervisionWorld {};

TEST_F(AdoptedWatch, StaysQuietUnlessTheBackendIsLeaving)
{
    // The backend counts as leaving just when data.committed is the boolean true. The text "true",
    // a missing field and a null reply all leave the watch quiet.
    for (json reply : { json { { "success", true }, { "data", { { "committed", false } } } }, json { { "success", true } },
             json { { "data", { { "committed", "true" } } } }, json(nullptr) }) {
        SCOPED_TRACE(reply.dump());
        pid_t pid = start_outside_backend({ { "shell_pid_reply", reply } });
        adopted_backend_watch(m_app, PlainThread::current());
        EXPECT_FALSE(logged("adopted backend may be shutting down"));
        ::kill(pid, SIGKILL);
        // The next backend needs the same port, and the killed one gives it up with a short delay.
        ASSERT_TRUE(eventually([&] { return !listening(); }));
    }
    json expected_body = { { "pid", ::getpid() } };
    // The request body is recorded as raw text, so it is compared with the serialized form and not
    // as JSON.
    EXPECT_EQ(requests("POST", "/system/shell-pid").at(0)["body"], expected_body.dump());
}

TEST_F(AdoptedWatch, LeavingBackendIsReplacedOnceItStopsAnswering)
{
    pid_t pid = start_outside_backend({ { "shell_pid_reply", { { "data", { { "committed", true } } } } } });
    std::thread stopper([&] {
        // The backend goes on answering for 300 ms after the watch begins, so the replacement has
        // to wait for a probe that fails. The kill needs a thread of its own because the watch
        // blocks this one.
        std::this_thread::sleep_for(milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    adopted_backend_watch(m_app, PlainThread::current());
    stopper.join();
    EXPECT_TRUE(logged("[ORVEN] #4972: adopted backend may be shutting down; watching it for 30 s\n"));
    // Asserted, since the next line dereferences the pid.
    ASSERT_TRUE(backend().child_pid());
    EXPECT_TRUE(logged("[ORVEN] spawned backend sidecar pid=" + std::to_string(*backend().child_pid())));
}

TEST_F(AdoptedWatch, BackendThatStillAnswersIsLeftRunning)
{
    // The same reply as in the test above, but nobody stops this backend. It holds out for the
    // whole watch, and a second one is not started beside it.
    start_outside_backend({ { "shell_pid_reply", { { "data", { { "committed", true } } } } } });
    adopted_backend_watch(m_app, PlainThread::current());
    EXPECT_TRUE(logged("[ORVEN] #4972: adopted backend still answers /health after 30 s; leaving it running\n"));
    EXPECT_FALSE(backend().child_pid());
}

TEST_F(AdoptedWatch, FailedHandOffCountsAsLeaving)
{
    // Nothing listens: the hand-off fails, the watch probes once and starts
    // our own backend.
    adopted_backend_watch(m_app, PlainThread::current());
    // What follows the colon is the error of the failed request and may vary, so the match stops
    // there.
    EXPECT_TRUE(logged("[ORVEN] #4972: shell-pid handoff failed: "));
    EXPECT_TRUE(logged("adopted backend may be shutting down"));
    EXPECT_TRUE(backend().child_pid());
}

} // namespace
