/*
 * Starts the backend on request, watches the spawned child for its end and restarts it after a
 * crash, within a budget. A watch thread polls the child in BackendProcess, takes it out once it
 * has ended, classifies the exit and may launch a restart thread. That thread sleeps, checks that
 * no shutdown came in between, starts the backend and arms a new watch, since a watch handles one
 * exit. LIFECYCLE_LOCK guards starts against shutdowns, and LIFECYCLE_GENERATION tells a delayed
 * restart that it is out of date.
 */
#include "lifecycle/backend_start.h"

#include <thread>

#include "lifecycle/backend_process.h"
#include "lifecycle/backend_requests.h"
#include "lifecycle/backend_spawn.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/ollama_process.h"
#include "core/shell_log.h"
#include "core/text_util.h"
#include "core/timing.h"

namespace orven {

using std::chrono::steady_clock;

// Gives true when a new child was spawned, false when a backend is already running, and an error
// when the app is quitting or the spawn failed. It does not take LIFECYCLE_LOCK itself; the
// callers here hold it.
Result<bool> start_backend(const AppHandle& app, PlainThread thread)
{
    if (quit_state_is_quitting())
        return fail("the app is quitting");

    auto& backend = app->state<BackendProcess>();
    {
        // The slot is locked only for this check, so it is free again during the blocking health
        // probe and the spawn.
        auto slot = backend.child.lock();
        if (*slot) {
            auto status = (*slot)->try_wait();
            // A child that has exited, or whose check failed, does not hold
            // the start back.
            if (status && !*status)
                return false;
        }
    }
    // Catches a backend the shell has no child record for, such as an adopted one; a second one
    // would compete for the same port.
    if (backend_health_ok(thread))
        return false;

    // A failed spawn returns here, before the slot or any flag has changed.
    os::Process child = TRY(spawn_backend(*app));
    {
        auto slot = backend.child.lock();
        *slot = std::move(child);
    }
    backend.boot_record.begin_again();
    // These flags describe the previous run. Left set, stop_requested would make the next crash
    // look intended, and shutdown_done would make shutdown_backend skip its work for the new
    // process.
    backend.stop_requested = false;
    backend.shutdown_done = false;
    EXITED_UNEXPECTEDLY = false;
    *app->state<OllamaProcess>().stop_done.lock() = false;
    return true;
}

Result<bool> start_backend_locked(const AppHandle& app, PlainThread thread)
{
    std::lock_guard lock(LIFECYCLE_LOCK);
    return start_backend(app, thread);
}

void arm_crash_watch(const AppHandle& app)
{
    // The lambda copies the app handle because the thread outlives this call. If the thread cannot
    // start, the backend keeps running unwatched.
    auto started = spawn_thread("crash-watch", [app](PlainThread thread) { backend_crash_watch(app, thread); });
    if (!started)
        log_line("[ORVEN] could not start the backend crash watch: " + started.error().message);
}

// A signal, when present, decides alone; the exit code is looked at only without one.
bool exit_is_crash(const BackendExit& exit)
{
    if (exit.signal) {
        switch (*exit.signal) {
        // On Linux these are SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE and SIGSEGV, raised by
        // faults and aborts. SIGKILL and SIGTERM fall to the default, so a backend that was killed
        // from outside is not restarted.
        case 4: case 5: case 6: case 7: case 8: case 11:
            return true;
        default:
            return false;
        }
    }
    // The cast lets a code stored as a negative number match: -1073741819 is 0xC0000005. Ordinary
    // codes such as 1 are not crashes.
    switch (static_cast<std::uint32_t>(exit.code)) {
    case 0xC0000005u: // access violation
    case 0xC000001Du: // illegal instruction
    case 0xC00000FDu: // stack overflow
    case 0xC0000374u: // heap corruption
    case 0xC0000409u: // stack buffer overrun
    case 0xC0000417u: // invalid C runtime parameter
        return true;
    default:
        return false;
    }
}

// The checks run from the strongest reason against a restart to the weakest. The history is
// touched only once all of them have passed, so deliberate stops and failed boots use up no
// budget.
RestartDecision classify_backend_exit(const BackendExit& exit, bool stop_requested, bool shutdown_done, bool quitting, bool ready,
    CrashHistory& history, steady_clock::time_point now)
{
    using Reason = RestartDecision::Reason;
    if (stop_requested || shutdown_done)
        return { false, {}, Reason::StopRequested };
    if (quitting)
        return { false, {}, Reason::Quitting };
    if (!ready)
        return { false, {}, Reason::NotReady };
    if (!exit_is_crash(exit))
        return { false, {}, Reason::NotACrash };

    const auto& timing = lifecycle_timing();
    // Old crashes are dropped first, so the budget counts only those within crash_window. Of three
    // crashes inside one window, the first restarts after restart_first_delay, the second after
    // restart_second_delay and the third not at all. The refused one is not recorded.
    std::erase_if(history, [&](steady_clock::time_point t) { return now - t >= timing.crash_window; });
    if (history.size() >= 2)
        return { false, {}, Reason::BudgetSpent };
    auto delay = history.empty() ? timing.restart_first_delay : timing.restart_second_delay;
    history.push_back(now);
    return { true, delay, Reason::StopRequested };
}

void backend_crash_watch(const AppHandle& app, PlainThread)
{
    auto& backend = app->state<BackendProcess>();
    BackendExit exit;
    bool stop_requested, shutdown_done, quitting, ready;
    while (true) {
        // Sleeping comes before locking, so the slot is free between polls.
        std::this_thread::sleep_for(lifecycle_timing().crash_watch_poll);
        auto slot = backend.child.lock();
        // An empty slot means someone else took the child, as shutdown_backend does, and that side
        // records the exit.
        if (!*slot)
            return;
        // The record keeps the status once reaped, so a check made elsewhere
        // (start_backend's) never hides this exit from the watch.
        auto status = (*slot)->try_wait();
        if (!status)
            return;
        if (!*status)
            continue;
        exit = backend_exit_from_status(**status);
        stop_requested = backend.stop_requested.load();
        shutdown_done = backend.shutdown_done.load();
        {
            // Taken while the child slot is still locked, so the order here is child first, then
            // QUIT_STATE.
            auto quit = QUIT_STATE.lock();
            quitting = quit->phase == QuitPhase::Quitting;
            ready = backend.ready.load();
        }
        // Cleared under the same lock as the check, so no one else can pick up the ended child and
        // handle its exit a second time.
        slot->reset();
        break;
    }

    RestartDecision decision;
    {
        auto history = CRASH_HISTORY.lock();
        decision = classify_backend_exit(exit, stop_requested, shutdown_done, quitting, ready, *history, steady_clock::now());
    }
    // Once set, this keeps a later shutdown_backend from marking the session as cleanly ended
    // after an adopted backend; a successful start clears it.
    if (!stop_requested)
        EXITED_UNEXPECTEDLY = true;
    // Remembered for the restart thread: a shutdown_backend call after this point raises the
    // counter and calls the restart off.
    std::uint64_t generation = LIFECYCLE_GENERATION.load();
    record_backend_exit(*app, exit, stop_requested, decision.restart);
    if (decision.restart)
        spawn_restart_after_crash(app, exit, generation, decision.delay);
}

void spawn_restart_after_crash(const AppHandle& app, BackendExit exit, std::uint64_t generation, std::chrono::milliseconds delay)
{
    auto started = spawn_thread("backend-restart",
        [app, exit, generation, delay](PlainThread thread) { restart_after_crash(app, thread, exit, generation, delay); });
    if (!started)
        log_line("[ORVEN] #5111: automatic restart failed: " + started.error().message);
}

// An empty outer optional means the restart was called off; otherwise it holds start_backend's own
// result. If the watch noted generation 7 and a shutdown made it 8, nothing is started.
std::optional<Result<bool>> restart_if_generation_unchanged(std::uint64_t generation, const AppHandle& app, PlainThread thread)
{
    // Held across both the comparison and the start, so shutdown_backend cannot raise the
    // generation between them.
    std::lock_guard lock(LIFECYCLE_LOCK);
    if (LIFECYCLE_GENERATION.load() != generation)
        return std::nullopt;
    return start_backend(app, thread);
}

void restart_after_crash(const AppHandle& app, PlainThread thread, BackendExit exit, std::uint64_t generation, std::chrono::milliseconds delay)
{
    std::this_thread::sleep_for(delay);
    auto result = restart_if_generation_unchanged(generation, app, thread);
    if (!result) {
        log_line("[ORVEN] #5111: not restarting: a shutdown or restart happened during the delay");
        return;
    }
    if (*result) {
        // False means a backend was already running, so this thread started no child and arms no
        // watch.
        if (**result) {
            log_line("[ORVEN] #5111: backend restarted automatically after a crash");
            arm_crash_watch(app);
        }
        return;
    }
    log_line("[ORVEN] #5111: automatic restart failed: " + result->error().message);
    // During a quit start_backend fails on purpose, so the page is not told of a failed restart.
    if (quit_state_is_quitting())
        return;
    auto payload = backend_exit_payload(exit, false, false);
    // Added to the usual exit payload so that the receiver can tell this event from a plain exit.
    payload["restartFailed"] = true;
    app->state<BackendProcess>().boot_record.send(*app, "backend-exited", payload);
}

} // namespace orven
