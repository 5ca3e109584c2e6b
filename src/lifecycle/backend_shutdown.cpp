#include "lifecycle/backend_shutdown.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include "lifecycle/backend_client.h"
#include "lifecycle/backend_exit.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_requests.h"
#include "core/data_dir.h"
#include "core/guarded.h"
#include "lifecycle/install_sweep.h"
#include "lifecycle/lifecycle_state.h"
#include "core/shell_log.h"
#include "core/timing.h"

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

Guarded<std::optional<std::filesystem::path>> g_install_dir_override;

// The exit as the record keeps it. A child that ended by our kill gets the
// kill's exit code; one that died of a signal by itself keeps the signal.
BackendExit exit_of(const os::ExitStatus& status, bool killed_by_us)
{
    if (killed_by_us && !status.code)
        return { kill_exit_code, std::nullopt };
    return backend_exit_from_status(status);
}

// Terminates the child, then waits a bounded time for its end.
BackendExit kill_child(os::Process& child)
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

BackendExit stop_spawned(os::Process& child, bool accepted)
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

// The shell did not start an adopted backend, so it cannot end it by its
// record: whatever still runs out of the install or data directory goes.
void sweep_after_adopted()
{
    auto dir = *g_install_dir_override.lock();
    if (!dir)
        dir = install_dir();
    if (!dir)
        return;
    for (const auto& line : sweep_install_dir({ *dir, resolve_data_dir() }))
        log_line("[ORVEN] shutdown_backend fallback sweep (#437): " + line);
}

// The adopted backend's run ended as the shell asked, unless one of its
// children already crashed since the last start. Silent on every failure.
void mark_adopted_exit_clean()
{
    if (EXITED_UNEXPECTEDLY)
        return;
    (void)update_session_marker([](nlohmann::json& marker) {
        marker["clean"] = true;
        marker["intentional"] = true;
        marker["exited_at"] = now_rfc3339();
    });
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
        record_backend_exit(*app, exit, true, false);
        child.reset();
        return;
    }

    if (accepted)
        wait_while_adopted_answers(thread);
    sweep_after_adopted();
    mark_adopted_exit_clean();
}

void set_shutdown_install_dir_for_tests(std::optional<std::filesystem::path> dir)
{
    *g_install_dir_override.lock() = std::move(dir);
}

} // namespace orven
