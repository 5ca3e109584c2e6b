#pragma once
// Keeping a spawned backend running: the start, the crash watch that notices
// an exit within a second, the automatic restart after a crash (2 s, then
// 10 s, at most two within ten minutes), and the page's restart command.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/runtime.h"
#include "lifecycle/backend_exit.h"
#include "core/guarded.h"

namespace orven {

// Starts a backend unless the shell is quitting ("the app is quitting"), a
// child of this shell still runs, or a backend answers /health. True when a
// new child was spawned and stored; the caller arms the crash watch.
Result<bool> start_backend(const AppHandle& app, PlainThread thread);

// start_backend with LIFECYCLE_LOCK held for the whole call.
Result<bool> start_backend_locked(const AppHandle& app, PlainThread thread);

// Starts backend_crash_watch on a detached thread of its own.
void arm_crash_watch(const AppHandle& app);

// Polls the child slot every second until the child exits, records the exit,
// and schedules the automatic restart when the exit earns one. Handles one
// exit, then ends.
void backend_crash_watch(const AppHandle& app, PlainThread thread);

struct RestartDecision {
    enum class Reason {
        StopRequested = 0,   // the shell asked for the stop, or the shutdown ran
        Quitting = 1,
        NotReady = 2,        // no backend of this process finished booting
        NotACrash = 3,
        BudgetSpent = 4,     // two restarted crashes already lie within the window
    };
    bool restart = false;
    std::chrono::milliseconds delay {};   // when restart
    Reason reason = Reason::StopRequested;   // when not
};

using CrashHistory = std::vector<std::chrono::steady_clock::time_point>;

// The instants of crashes that were given an automatic restart, oldest first.
inline Guarded<CrashHistory> CRASH_HISTORY;

// A crash is an exit by SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE or SIGSEGV,
// or an exit code that is one of the fatal system statuses.
bool exit_is_crash(const BackendExit& exit);

// Decides about one exit; prunes the history and adds this crash to it when
// it earns a restart. The caller holds CRASH_HISTORY.
RestartDecision classify_backend_exit(const BackendExit& exit, bool stop_requested, bool shutdown_done, bool quitting, bool ready,
    CrashHistory& history, std::chrono::steady_clock::time_point now);

// Waits the delay on a detached thread, then restarts unless a shutdown or
// another restart happened meanwhile.
void spawn_restart_after_crash(const AppHandle& app, BackendExit exit, std::uint64_t generation, std::chrono::milliseconds delay);
void restart_after_crash(const AppHandle& app, PlainThread thread, BackendExit exit, std::uint64_t generation, std::chrono::milliseconds delay);

// start_backend under LIFECYCLE_LOCK while LIFECYCLE_GENERATION still equals
// the captured value; none (skipped) otherwise.
std::optional<Result<bool>> restart_if_generation_unchanged(std::uint64_t generation, const AppHandle& app, PlainThread thread);

// The body of the page's restart_backend command: shuts the backend down,
// starts it again and runs the readiness wait for it. Null, or a rejection
// text.
std::expected<nlohmann::json, std::string> restart_backend(const AppHandle& app, Task& task);

// The shutdown, then start_backend_locked.
Result<bool> restart_backend_worker(const AppHandle& app, PlainThread thread);

} // namespace orven
