/*
 * Takes an update from the user's request to the handover of the package: gates, channel check,
 * preflight, download, shutdown, guard, install. The download gets two callbacks, one that reports
 * progress and one that stops the backend and runs the guard, whose report comes back through a
 * locked slot. Once that second callback has run, a failure has to try to bring the backend up
 * again before it returns. InstallOps holds the steps that touch processes and files as callables,
 * so install_update mainly fixes their order. A process-wide flag keeps installs from overlapping.
 */
#include "update/install_update.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/engine_stop.h"
#include "lifecycle/backend_requests.h"
#include "lifecycle/backend_shutdown.h"
#include "lifecycle/backend_start.h"
#include "lifecycle/boot_wait.h"
#include "core/shell_log.h"
#include "update/download_progress.h"
#include "update/package_install.h"
#include "update/update_channel.h"

namespace orven::update {

using nlohmann::json;

namespace {

// Set by the exchange in install_update and cleared by its Release object, so early returns free
// it too.
std::atomic<bool> g_install_running { false };

// Runs `fn` on a new plain thread and waits for it. None when the thread
// could not be started or `fn` threw.
template<class F>
auto on_joined_thread(F fn) -> std::optional<std::invoke_result_t<F, PlainThread>>
{
    // The worker writes this and the caller reads it only after join, so it needs no lock.
    std::optional<std::invoke_result_t<F, PlainThread>> result;
    try {
        std::thread worker([&] {
            // An exception leaving the thread's function would end the process, so it becomes an
            // empty result here.
            try {
                result = fn(PlainThread::current());
            } catch (...) {
                result.reset();
            }
        });
        worker.join();
    } catch (const std::system_error&) {
        result.reset();
    }
    return result;
}

// Starts the backend again after the install stopped it and could not go
// on, watches the new process and tells the page when it is ready, as the
// first start does.
void restart_backend(const InstallOps& ops, std::string_view success_line, std::string_view failure_prefix)
{
    // Three layers come back: an empty optional when the thread failed, an error when the start
    // failed, and otherwise a bool. That bool decides whether the crash watch is armed, and the
    // wait for readiness receives it either way.
    auto started = on_joined_thread([&](PlainThread t) { return ops.start_backend_locked(t); });
    if (!started) {
        log_line(std::string(failure_prefix) + "the restart thread did not complete) — the app needs a manual restart");
        return;
    }
    if (!*started) {
        log_line(std::string(failure_prefix) + started->error().message + ") — the app needs a manual restart");
        return;
    }
    log_line(std::string(success_line));
    if (**started)
        ops.arm_crash_watch();
    ops.wait_for_ready(**started);
}

void restart_after_failure(const InstallOps& ops)
{
    restart_backend(ops, "[ORVEN] updater failed after the backend was stopped — restarted backend sidecar",
        "[ORVEN] updater failed after the backend was stopped AND the backend could not be restarted (");
}

// The guard runs last so that its report describes the state after the three stops; run earlier,
// it would judge a state they then change.
UpdateGuardReport pre_install_shutdown(PlainThread thread, const InstallOps& ops)
{
    ops.stop_managed_ollama(thread);
    ops.shutdown_backend(thread);
    ops.stop_private_engine(thread);
    return ops.run_guard();
}

} // namespace

// The callables hold their own copies of the app handle, the settings and the install folder, so
// they do not need this function's arguments to stay alive. A folder that could not be resolved
// reaches the guard as none, but makes install_package fail.
InstallOps InstallOps::for_app(const AppHandle& app, const UpdateSettings& settings)
{
    InstallOps ops;
    ops.stop_managed_ollama = [](PlainThread t) { orven::stop_managed_ollama(t, read_backend_token()); };
    ops.shutdown_backend = [app](PlainThread t) { orven::shutdown_backend(app, t); };
    ops.stop_private_engine = [app](PlainThread) { engine::stop_private_engine_at_quit(*app); };
    auto install_dir = app->resource_dir();
    ops.run_guard = [app, settings, install_dir] {
        auto env = GuardEnvironment::from_system();
        env.install_dir = install_dir ? std::optional(*install_dir) : std::nullopt;
        env.data_dir = settings.data_dir;
        return run_update_guard(env);
    };
    ops.start_backend_locked = [app](PlainThread t) { return orven::start_backend_locked(app, t); };
    ops.arm_crash_watch = [app] { orven::arm_crash_watch(app); };
    ops.wait_for_ready = [app](bool spawned) { start_backend_boot_wait(app, spawned); };
    ops.install_package = [app, settings, install_dir](std::span<const std::uint8_t> bytes) -> Unit {
        if (!install_dir)
            return fail("could not resolve the install folder: " + install_dir.error().message);
        return update::install_package(bytes,
            { .install_dir = *install_dir, .data_dir = settings.data_dir, .exit_shell = [app] { app->exit(0); } });
    };
    return ops;
}

Result<json> install_update(PlainThread thread, App& app, const UpdateSettings& settings, const InstallOps& ops)
{
    // One install at a time: a second one would stop the backend under the
    // first, or swap the tree twice.
    if (g_install_running.exchange(true))
        return fail(std::string(install_running_rejection));
    // Declared after the exchange, so a call turned away above does not clear the flag of the
    // install that is still running.
    struct Release {
        ~Release() { g_install_running = false; }
    } release;

    // Both gates stand before the update check, so a refusal here comes before an endpoint is
    // asked.
    if (!terms_accepted(thread, settings.gates))
        return fail(std::string(terms_rejection));
    if (offline_mode_on(thread, settings.gates))
        return fail(std::string(offline_rejection));
    auto updater = TRY(updater_for_channel(settings.data_dir, settings.updater, settings.test_endpoint));
    auto update = TRY(updater.check([&](const std::string& endpoint, bool answered) {
        record_update_connection(thread, settings.gates, endpoint, answered);
    }));
    // No update is a success with a null answer, and nothing has been stopped at this point.
    if (!update)
        return nullptr;

    app.emit("update-preflight", json { { "state", "checking" } });
    auto preflight = send_gate_request(thread, HttpMethod::Post, "/system/update-preflight", settings.gates.preflight);
    switch (preflight.kind) {
    case GateReply::Kind::Failed:
        log_line("[ORVEN] #307 item 9: could not reach the backend for the updater preflight (" + preflight.text
            + "); proceeding with the updater (fail open). No verified backup was taken.");
        break;
    case GateReply::Kind::Unreadable:
        log_line("[ORVEN] #307 item 9: preflight response unreadable (" + preflight.text
            + "); proceeding with the updater (fail open)");
        break;
    case GateReply::Kind::Body:
        if (auto reason = preflight_verdict(preflight.text)) {
            log_line("[ORVEN] updater BLOCKED by the data-safety preflight (#307 item 9): " + *reason);
            app.emit("update-blocked", json { { "detail", *reason } });
            return fail(*reason);
        }
        log_line("[ORVEN] #307 item 9: updater preflight passed");
        break;
    }
    // Reached in the fail-open cases too; of the three kinds of reply, only a body with a blocking
    // verdict ends the update.
    app.emit("update-preflight", json { { "state", "ok" } });

    DownloadProgress progress;
    std::mutex slot_lock;
    std::optional<UpdateGuardReport> slot;
    bool backend_stopped = false;
    auto bytes = update->download(
        [&](std::size_t length, std::optional<std::uint64_t> announced) {
            if (auto event = progress.on_chunk(length, announced))
                app.emit("update-progress", *event);
        },
        [&] {
            app.emit("update-installing", nullptr);
            // Set before the shutdown starts, so that one that breaks off halfway still leads to a
            // restart if the download then fails.
            backend_stopped = true;
            auto report = on_joined_thread([&](PlainThread t) { return pre_install_shutdown(t, ops); });
            // Returning here leaves the slot empty, which the code after the download treats as a
            // block.
            if (!report) {
                log_line("[ORVEN] sidecar shutdown thread panicked before updater install");
                return;
            }
            std::lock_guard lock(slot_lock);
            slot = std::move(*report);
        });
    if (!bytes) {
        // A package that failed its signature check arrives after the backend
        // was stopped; leave a working app behind.
        if (backend_stopped)
            restart_after_failure(ops);
        return std::unexpected(bytes.error());
    }

    std::optional<UpdateGuardReport> report;
    {
        std::lock_guard lock(slot_lock);
        report = std::move(slot);
        slot.reset();
    }
    std::optional<std::string> detail;
    // A missing report blocks just like a bad one, since without it nothing shows that the guard
    // found the way clear.
    if (!report) {
        detail = std::string(no_report_detail);
    } else if (!report->clear) {
        std::string joined;
        for (size_t i = 0; i < report->lines.size(); ++i)
            joined += (i ? "\n" : "") + report->lines[i];
        detail = joined;
    }
    if (detail) {
        log_line("[ORVEN] updater BLOCKED before NSIS ran (#329):\n" + *detail);
        // The restart is tried before the page hears of the block, and its own failure is only
        // logged, so the caller still gets the rejection.
        restart_backend(ops, "[ORVEN] #460: updater blocked — restarted backend sidecar",
            "[ORVEN] #460: updater blocked AND the backend could not be restarted (");
        app.emit("update-blocked", json { { "detail", *detail } });
        return fail(std::string(blocked_rejection));
    }

    // On success the backend is not started again here; a failure restarts it and passes the
    // installer's error on.
    if (auto installed = ops.install_package(*bytes); !installed) {
        restart_after_failure(ops);
        return std::unexpected(installed.error());
    }
    return nullptr;
}

// The gates and the callables get the same settings, so both work with one data folder.
Result<json> install_update_command(PlainThread thread, const AppHandle& app)
{
    auto settings = UpdateSettings::from_build_config();
    return install_update(thread, *app, settings, InstallOps::for_app(app, settings));
}

} // namespace orven::update
