#include "lifecycle/backend_shutdown.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "lifecycle/backend_client.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_requests.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/shell_log.h"
#include "lifecycle/timing.h"

namespace orven {
namespace {

using Clock = std::chrono::steady_clock;

// The exit code given to a process the shell terminates, and the one recorded
// when its end cannot be observed.
constexpr int kill_exit_code = 1;
constexpr int wait_failure_code = -1;

// How long to wait for a killed child to be reaped. SIGKILL normally ends a
// process at once; one stuck in the kernel (uninterruptible I/O) may not end
// for a long time, and the quit must not hang on it.
constexpr std::chrono::seconds killed_child_wait { 5 };

struct StoppedExit {
    int code = 0;
    std::optional<int> signal;
};

// The exit as the record keeps it. A child that ended by our kill gets the
// kill's exit code; one that died of a signal by itself keeps the signal.
StoppedExit exit_of(const os::ExitStatus& status, bool killed_by_us)
{
    if (status.code)
        return { *status.code, std::nullopt };
    if (killed_by_us)
        return { kill_exit_code, std::nullopt };
    int sig = status.signal.value_or(0);
    return { 128 + sig, status.signal };
}

// Step 7.2: terminate, then wait a bounded time for the end.
StoppedExit kill_child(os::Process& child)
{
    (void)child.kill(SIGKILL);   // an ended process counts as terminated
    auto status = child.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(killed_child_wait));
    if (!status)
        return { wait_failure_code, std::nullopt };
    if (!*status) {
        log_line("[ORVEN] shutdown_backend: the killed backend (pid " + std::to_string(child.pid())
            + ") did not end within " + std::to_string(killed_child_wait.count())
            + " s; recording its exit as unknown");
        return { wait_failure_code, std::nullopt };
    }
    return exit_of(**status, true);
}

StoppedExit stop_spawned(os::Process& child, bool accepted)
{
    if (accepted) {
        auto deadline = Clock::now() + lifecycle_timing().shutdown_exit_wait;
        for (;;) {
            auto status = child.try_wait();
            if (!status)
                break;   // the check failed: kill
            if (*status)
                return exit_of(**status, false);
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(lifecycle_timing().shutdown_poll);
        }
    }
    return kill_child(child);
}

void wait_while_adopted_answers(PlainThread thread)
{
    auto deadline = Clock::now() + lifecycle_timing().shutdown_exit_wait;
    while (Clock::now() < deadline) {
        if (!backend_answers(thread))
            return;
        std::this_thread::sleep_for(lifecycle_timing().shutdown_poll);
    }
}

} // namespace

void shutdown_backend(const AppHandle& app, PlainThread thread)
{
    {
        std::lock_guard lock(LIFECYCLE_LOCK);
        ++LIFECYCLE_GENERATION;
    }

    auto& backend = app->state<BackendProcess>();
    if (backend.shutdown_done.exchange(true)) {
        log_line("[ORVEN] shutdown_backend: already ran for this process, skipping");
        return;
    }

    auto token = read_backend_token();
    bool accepted = request_graceful_shutdown(thread, token);
    if (!accepted)
        fallback_pre_quit_checkpoint(thread, token);

    backend.stop_requested = true;
    std::optional<os::Process> child;
    {
        auto slot = backend.child.lock();
        child = std::move(*slot);
        slot->reset();
    }

    if (child) {
        auto exit = stop_spawned(*child, accepted);
        (void)exit;
        return;
    }

    if (accepted)
        wait_while_adopted_answers(thread);
}

} // namespace orven
