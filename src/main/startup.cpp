#include "main/startup.h"

#include <pthread.h>
#include <thread>

#include "config/app_context.h"
#include "desktop/alert_poller.h"
#include "desktop/main_window.h"
#include "desktop/tray_and_progress.h"
#include "desktop/webview_hardening.h"
#include "desktop/window_clamp.h"
#include "engine/engine_stop.h"
#include "host/host_app.h"
#include "host/page_plugins.h"
#include "main/dispatcher.h"
#include "app/runtime.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_setup.h"
#include "lifecycle/backend_shutdown.h"
#include "lifecycle/extension_seeding.h"
#include "lifecycle/ollama_process.h"
#include "lifecycle/panic.h"
#include "lifecycle/quit_gate.h"
#include "core/shell_log.h"
#include "os/job_object.h"

namespace orven {
namespace {

// What the window state plugin saves and restores: size, position,
// maximized, visible and fullscreen, never the decorations.
constexpr unsigned window_state_flags = 0x2F;

// The application context is built on a thread of its own with an 8 MiB
// stack, which start-up waits for.
config::AppContext generate_context_on_own_thread(const assets::Table& table)
{
    struct Job {
        const assets::Table* table;
        std::optional<config::AppContext> context;
    } job { &table, std::nullopt };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            pthread_setname_np(pthread_self(), "gen-context");
            auto* job = static_cast<Job*>(data);
            job->context = config::build_generated_context(*job->table);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_line("unable to create thread with 8MiB stack");
        std::_Exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        log_line("the generated context failed during its creation");
        std::_Exit(101);
    }
    return *job.context;
}

} // namespace

int run(int argc, char** argv, RunOptions options)
{
    const auto& table = options.assets ? *options.assets : assets::embedded_table();

    // 1-2. The builder and the plugins, in their order: single instance,
    // window state, notifications, self-update, dialogs, opener. The update
    // service is reached through the update code; the dialog and opener
    // plugins bring only their page scripts, whose commands the capability
    // does not grant.
    host::Builder builder;
    builder.single_instance([](AppHandle app, std::vector<std::string> args, std::string cwd) {
        on_second_instance(app, args, cwd);
    });
    builder.window_state(window_state_flags);
    builder.plugin(host::notification_plugin());
    builder.plugin(host::dialog_plugin());
    builder.plugin(host::opener_plugin());
    if (!options.test_page_script.empty())
        builder.plugin({ .name = "test-probe", .commands = {}, .page_script = std::move(options.test_page_script) });

    // 3. The managed records.
    builder.manage(std::make_shared<BackendProcess>());
    builder.manage(std::make_shared<OllamaProcess>());

    // The quit gate reveals (and rebuilds) the window through the desktop
    // code and stops the private engine after the backend.
    install_quit_gate_hooks({
        .reveal_main_window = [](const AppHandle& app) { reveal_main_window(app); },
        .stop_private_engine = [](const AppHandle& app, PlainThread) { engine::stop_private_engine_at_quit(*app); },
    });

    // 4. Set-up hooks, window-event listener, command handler. The backend
    // starts before the window is built: its start and the web view's are the
    // two long waits before the first screen, and they run side by side.
    builder.before_windows(start_before_windows);
    builder.setup(setup_app);
    builder.on_window_event([](AppHandle app, const WindowEvent& event) { on_main_window_event(app, event); });
    builder.invoke_handler([test = options.test_commands](AppHandle app, Invocation call) {
        if (test && test(app, call))
            return;
        dispatch_command(std::move(app), std::move(call));
    });

    // 5. The application context, on its own thread.
    auto context = generate_context_on_own_thread(table);

    // 6-7. Build the application and run its loop.
    auto app = builder.build(context);
    int code = app->run(argc, argv, on_run_event);
    // The backend and the engine are stopped by now: the guard ends before the shell does.
    os::end_job_guard(std::chrono::seconds(2));
    return code;
}

Unit start_before_windows(AppHandle app)
{
    // 1. Shell log and fatal-error hook; until here lines reach stderr only.
    init_logging();
    // 2. Children die with the shell.
    if (!os::job_object_installed()) {
        if (auto job = os::install_job_object())
            log_line("[ORVEN] #2692: this process now reaps orven-backend on exit, however it exits");
        else
            log_line("[ORVEN] #2692: " + job.error().message);
    }
    // 3. Data directory and DuckDB extensions.
    ensure_data_dir_and_seed_extensions(app);
    // 4-7. Adopt or spawn the backend, store it, arm the crash watch when
    // it was spawned, and start the readiness wait.
    setup_backend(app, PlainThread::current());
    return {};
}

Unit setup_app(AppHandle app)
{
    // 8. No password saving, autofill or password menu items in "main".
    install_webview_tweaks(app);
    // 9. The watched-metric alert poller.
    spawn_task([app](Task& task) { watch_alert_poller(app, task); });

    // 10. The tray. "Quit ORVEN" is made first and shown last.
    TraySpec tray;
    tray.id = "orven";
    tray.tooltip = "ORVEN";
    tray.items = { { "show", "Show ORVEN" }, { "quit", "Quit ORVEN" } };
    tray.on_menu_event = [](AppHandle app, const std::string& id) { on_tray_menu_event(app, id); };
    if (auto built = app->build_tray(std::move(tray)); !built)
        return built;

    // 11-12. Keep the main window on a monitor, now and again after 2 s.
    clamp_main_window(app);
    if (!spawn_thread("", [app](PlainThread) { deferred_geometry_check(app); })) {
        log_line("failed to spawn thread");
        std::_Exit(101);
    }
    return {};
}

void on_run_event(AppHandle app, const RunEvent& event)
{
    switch (event.kind) {
    case RunEvent::Kind::ExitRequested:
        // Closing the last window asks for an exit without a code; the shell
        // lives on in the tray. Only an exit with a code ends it.
        if (!event.code && event.prevent_exit)
            event.prevent_exit();
        break;
    case RunEvent::Kind::Exit:
        // The backend shutdown and the engine stop run here once more, so
        // they also run when the quit did not pass through the quit gate.
        // After a normal quit both find their work done.
        shutdown_backend(app, PlainThread::current());
        engine::stop_private_engine_at_quit(*app);
        break;
    }
}

} // namespace orven
