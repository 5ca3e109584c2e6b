#include "lib/startup.h"

#include <pthread.h>
#include <thread>

#include "config/app_context.h"
#include "host/host_app.h"
#include "host/window_state.h"
#include "lib/dispatcher.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/extension_seeding.h"
#include "lifecycle/panic.h"
#include "lifecycle/shell_log.h"
#include "os/job_object.h"

namespace orven {
namespace {

// What the window state plugin saves and restores: size, position,
// maximized, visible and fullscreen, never the decorations.
constexpr unsigned window_state_flags = 0x2F;

// Hooks whose bodies belong to the desktop integration. Until those land,
// these keep the shell usable: the tray and a second launch bring the
// window back, and "quit" exits.
void reveal_or_rebuild_main(const AppHandle& app)
{
    auto window = app->get_window("main");
    if (!window) {
        auto created = app->create_window("main");
        if (!created) {
            log_line("[ORVEN] could not rebuild the main window: " + created.error().message);
            return;
        }
        window = *created;
    }
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

void on_second_instance(AppHandle app, std::vector<std::string>, std::string) { reveal_or_rebuild_main(app); }

void on_tray_menu_event(AppHandle app, const std::string& id)
{
    if (id == "show")
        reveal_or_rebuild_main(app);
    else if (id == "quit")
        app->exit(0);
}

void on_main_window_event(AppHandle, const WindowEvent&) { }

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

    // 1-2. The builder and the host's plugins, in their order. The
    // notification, updater, dialog and opener plugins join here as their
    // commands land.
    host::Builder builder;
    builder.single_instance(on_second_instance);
    builder.window_state(window_state_flags);

    // 3. The managed records.
    builder.manage(std::make_shared<BackendProcess>());

    // 4. Set-up hook, window-event listener, command handler.
    builder.setup(setup_app);
    builder.on_window_event(on_main_window_event);
    builder.invoke_handler([test = options.test_commands](AppHandle app, Invocation call) {
        if (test && test(app, call))
            return;
        dispatch_command(std::move(app), std::move(call));
    });

    // 5. The application context, on its own thread.
    auto context = generate_context_on_own_thread(table);

    // 6-7. Build the application and run its loop.
    auto app = builder.build(context);
    return app->run(argc, argv, on_run_event);
}

Unit setup_app(AppHandle app)
{
    // 1. Shell log and fatal-error hook; until here lines reach stderr only.
    init_logging();
    // 2. Webview hardening joins here.
    // 3. Children die with the shell.
    if (!os::job_object_installed()) {
        if (auto job = os::install_job_object())
            log_line("[ORVEN] #2692: this process now reaps orven-backend on exit, however it exits");
        else
            log_line("[ORVEN] #2692: " + job.error().message);
    }
    // 4. Data directory and DuckDB extensions.
    ensure_data_dir_and_seed_extensions(app);
    // 5-9. Backend start or adoption, crash watch, readiness wait and the
    // alert poller join here.

    // 10. The tray. "Quit ORVEN" is made first and shown last.
    TraySpec tray;
    tray.id = "main";
    tray.tooltip = "ORVEN";
    tray.items = { { "show", "Show ORVEN" }, { "quit", "Quit ORVEN" } };
    tray.on_menu_event = on_tray_menu_event;
    if (auto built = app->build_tray(std::move(tray)); !built)
        return built;

    // 11-12. The main-window clamp, now and after 2 s, joins here.
    return {};
}

void on_run_event(AppHandle, const RunEvent& event)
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
        break;
    }
}

} // namespace orven
