#include "host/host_internal.h"
#include "core/fd.h"

#include <csignal>
#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/asset_protocol.h"
#include "host/page_languages.h"
#include "host/browser_args.h"
#include "core/data_dir.h"
#include "lifecycle/panic.h"
#include "core/shell_log.h"
#include "os/gpu_devices.h"

namespace orven::host {

// ---- Builder ---------------------------------------------------------------

Builder::Builder()
    : m_app(new HostApp())
{
}

App& Builder::app() { return *m_app; }

Builder& Builder::single_instance(SecondInstanceHandler handler)
{
    m_app->impl().single_instance = true;
    m_app->impl().second_instance = std::move(handler);
    return *this;
}

Builder& Builder::window_state(unsigned flags)
{
    m_app->impl().window_state.emplace(default_window_state_file(), flags);
    return *this;
}

Builder& Builder::plugin(Plugin plugin)
{
    auto& impl = m_app->impl();
    for (auto& [name, handler] : plugin.commands)
        impl.plugin_commands["plugin:" + plugin.name + "|" + name] = std::move(handler);
    if (!plugin.page_script.empty())
        impl.page_scripts.push_back(std::move(plugin.page_script));
    return *this;
}

Builder& Builder::before_windows(SetupHook hook)
{
    m_app->impl().before_windows = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_app->impl().setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler)
{
    m_app->impl().window_events = std::move(handler);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler)
{
    m_app->impl().commands = std::move(handler);
    return *this;
}

std::shared_ptr<HostApp> Builder::build(config::AppContext context)
{
    m_app->m_context = context;
    register_builtin_plugins(*m_app);
    return m_app;
}

// ---- HostApp ---------------------------------------------------------------

HostApp::HostApp()
    : m_main_thread(std::this_thread::get_id())
    , m_impl(std::make_unique<Impl>())
{
    m_impl->self = this;
}

HostApp::~HostApp()
{
    if (m_impl->gtk)
        g_object_unref(m_impl->gtk);
}

namespace {

struct IdleCall {
    std::function<void()> fn;
};

gboolean run_idle(gpointer data)
{
    static_cast<IdleCall*>(data)->fn();
    return G_SOURCE_REMOVE;
}

void free_idle(gpointer data) { delete static_cast<IdleCall*>(data); }

std::string data_subfolder(const char* env, const char* fallback, std::string_view leaf)
{
    std::filesystem::path base;
    if (const char* v = std::getenv(env); v && v[0] == '/')
        base = v;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / fallback;
    else
        base = ".";
    return (base / std::string(config::identifier) / std::string(leaf)).string();
}

// A fatal stop on the main thread: the fatal-error hook records it when it is
// installed, and the process ends.
[[noreturn]] void fatal_stop(std::string message, std::source_location where = std::source_location::current())
{
    log_line(message);
    try {
        throw Panic(std::move(message), where);
    } catch (...) {
        std::terminate();
    }
}

gboolean on_exit_signal(gpointer data)
{
    // SIGTERM, SIGINT and SIGHUP ask for a normal exit, so the exit event
    // still stops the backend.
    auto* app = static_cast<HostApp*>(data);
    log_line("[ORVEN] exit signal received; exiting with code 0");
    app->exit(0);
    return G_SOURCE_CONTINUE;
}

// Held for the life of the process; the kernel lets go when it ends.
bool hold_instance_lock()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path dir;
    if (runtime && runtime[0] == '/') {
        dir = runtime;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    } else {
        dir = resolve_data_dir();
        (void)create_data_dir(dir);
    }
    auto path = dir / (std::string(config::identifier) + ".lock");
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return true; // no lock to be had: run rather than refuse to start
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The lock lives as long as the descriptor: it is never closed.
    (void)fd.release();
    return true;
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* app = static_cast<HostApp*>(data);
    auto& impl = app->impl();
    if (!g_application_command_line_get_is_remote(command_line)) {
        impl.loop_is_ready();
        return 0;
    }
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const char* cwd = g_application_command_line_get_cwd(command_line);
    if (impl.second_instance)
        impl.second_instance(impl.handle(), std::move(args), cwd ? cwd : "");
    return 0;
}

} // namespace

void HostApp::run_on_main(std::function<void()> fn)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_idle, new IdleCall { std::move(fn) }, free_idle);
}

WebKitWebContext* HostApp::Impl::ensure_web_context()
{
    if (web_context)
        return web_context;
    // WebKit's own data stays out of the data directory and the install
    // directory: the install-directory sweep must never meet WebKit's helpers.
    auto data = data_subfolder("XDG_DATA_HOME", ".local/share", "webview");
    auto cache = data_subfolder("XDG_CACHE_HOME", ".cache", "webview");
    auto* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
        cache.c_str(), nullptr);
    webkit_website_data_manager_set_itp_enabled(manager, FALSE);
    // The page may reach only localhost, names under .localhost and
    // 127.0.0.1: every other host goes to a proxy that refuses connections
    // (the browser arguments' resolver rule, see browser_args.h).
    std::vector<std::string> direct_hosts(std::begin(hosts_reached_directly), std::end(hosts_reached_directly));
    std::vector<const char*> direct;
    for (const auto& h : direct_hosts)
        direct.push_back(h.c_str());
    direct.push_back(nullptr);
    auto* proxy = webkit_network_proxy_settings_new(std::string(unreachable_proxy).c_str(), direct.data());
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // WebKit reads the page's languages from the locale and turns "C.UTF-8"
    // into the tag "C", which every Intl call of the page refuses (the data
    // grid's date formatting among them): the page gets proper tags instead.
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name)
        names.emplace_back(*name);
    auto languages = page_languages(names);
    std::vector<const char*> language_list;
    for (const auto& tag : languages)
        language_list.push_back(tag.c_str());
    language_list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context, language_list.data());
    register_schemes(*self, web_context);
    return web_context;
}

void HostApp::Impl::window_event(const WindowEvent& event)
{
    if (window_events)
        window_events(handle(), event);
}

void HostApp::Impl::window_gone(const std::string& label)
{
    std::shared_ptr<WebWindow> gone;
    bool none_left = false;
    {
        std::lock_guard lock(windows_lock);
        if (auto it = windows.find(label); it != windows.end()) {
            gone = it->second;
            windows.erase(it);
        }
        none_left = windows.empty();
    }
    window_event({ WindowEvent::Kind::Destroyed, label });
    if (none_left && !exiting && !exit_request_queued) {
        // The last window went away: ask for an exit without a code once the
        // destruction has finished.
        exit_request_queued = true;
        self->run_on_main([this] {
            exit_request_queued = false;
            bool still_none;
            {
                std::lock_guard lock(windows_lock);
                still_none = windows.empty();
            }
            if (still_none)
                request_exit(std::nullopt);
        });
    }
}

void HostApp::Impl::request_exit(std::optional<int> code)
{
    if (exiting)
        return;
    bool prevented = false;
    if (run_events)
        run_events(handle(), RunEvent { RunEvent::Kind::ExitRequested, code, [&prevented] { prevented = true; } });
    if (prevented)
        return;
    exiting = true;
    exit_code = code.value_or(0);
    if (window_state) {
        std::lock_guard lock(windows_lock);
        for (const auto& [label, window] : windows)
            if (window->alive())
                window_state->save(label, window->geometry());
    }
    g_application_quit(G_APPLICATION(gtk));
}

void HostApp::Impl::loop_is_ready()
{
    if (loop_ready)
        return;
    loop_ready = true;
    if (before_windows) {
        auto result = before_windows(handle());
        if (!result)
            fatal_stop("Failed to setup app: " + result.error().message);
    }
    for (const auto& window : self->m_context.windows) {
        auto created = self->create_window(window.label);
        if (!created)
            fatal_stop("Failed to setup app: " + created.error().message);
    }
    if (setup) {
        auto result = setup(handle());
        if (!result)
            fatal_stop("Failed to setup app: " + result.error().message);
    }
}

void HostApp::exit(int code)
{
    if (on_main_thread()) {
        m_impl->request_exit(code);
        return;
    }
    auto self = shared_from_this();
    run_on_main([self, code] { self->m_impl->request_exit(code); });
}

void HostApp::emit(std::string_view event, const nlohmann::json& payload)
{
    auto script = "window.__ORVEN__&&window.__ORVEN__._dispatch(" + nlohmann::json(event).dump() + ","
        + payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
    std::vector<std::shared_ptr<WebWindow>> targets;
    {
        std::lock_guard lock(m_impl->windows_lock);
        for (const auto& [label, window] : m_impl->windows)
            targets.push_back(window);
    }
    for (auto& window : targets)
        window->eval(script);
}

std::shared_ptr<Window> HostApp::get_window(std::string_view label)
{
    std::lock_guard lock(m_impl->windows_lock);
    auto it = m_impl->windows.find(label);
    return it == m_impl->windows.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> HostApp::create_window(std::string_view label)
{
    if (!on_main_thread())
        return fail("windows are created on the main thread");
    const config::WindowConfig* config = nullptr;
    for (const auto& w : m_context.windows)
        if (w.label == label)
            config = &w;
    if (!config)
        return fail("no window definition named " + std::string(label));
    if (get_window(label))
        return fail("a window labelled " + std::string(label) + " already exists");
    auto window = std::make_shared<WebWindow>(*this, *config);
    {
        std::lock_guard lock(m_impl->windows_lock);
        m_impl->windows.emplace(std::string(label), window);
    }
    if (auto created = window->create(); !created) {
        std::lock_guard lock(m_impl->windows_lock);
        m_impl->windows.erase(std::string(label));
        return std::unexpected(created.error());
    }
    return std::static_pointer_cast<Window>(window);
}

void HostApp::message_box(std::string title, std::string text, MessageKind kind)
{
    auto show = [title = std::move(title), text = std::move(text), kind] {
        GtkMessageType type = kind == MessageKind::Error ? GTK_MESSAGE_ERROR
            : kind == MessageKind::Warning                ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
        auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
    };
    if (on_main_thread())
        show();
    else
        run_on_main(std::move(show));
}

void HostApp::ask(std::string title, std::string text, std::string ok_label, std::string cancel_label,
    std::function<void(bool)> done)
{
    auto show = [title = std::move(title), text = std::move(text), ok_label = std::move(ok_label),
                    cancel_label = std::move(cancel_label), done = std::move(done)]() mutable {
        auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
            GTK_BUTTONS_NONE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
        auto* callback = new std::function<void(bool)>(std::move(done));
        g_signal_connect_data(dialog, "response",
            G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                auto* fn = static_cast<std::function<void(bool)>*>(data);
                auto answer = std::exchange(*fn, nullptr);
                gtk_widget_destroy(GTK_WIDGET(d));
                if (answer)
                    answer(response == GTK_RESPONSE_OK);
            }),
            callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
            GConnectFlags(0));
        gtk_widget_show(dialog);
    };
    if (on_main_thread())
        show();
    else
        run_on_main(std::move(show));
}

Unit HostApp::build_tray(TraySpec spec)
{
    if (!on_main_thread())
        return fail("the tray is built on the main thread");
    auto& impl = *m_impl;
    if (impl.tray)
        return fail("the tray is already built");

    std::string icon_name;
    std::string icon_dir;
    if (spec.with_icon && m_context.default_icon) {
        // The indicator takes an icon by name from a folder; write the image
        // to a private runtime folder.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::filesystem::path dir = (runtime && runtime[0] == '/') ? std::filesystem::path(runtime)
                                                                   : std::filesystem::temp_directory_path();
        dir /= std::string(config::identifier) + "-tray-" + std::to_string(::getpid());
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        auto png = m_context.default_icon->png;
        auto file = dir / "orven-tray.png";
        if (FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), out);
            std::fclose(out);
            icon_dir = dir.string();
            icon_name = "orven-tray";
        }
    }

    auto* menu = gtk_menu_new();
    impl.tray_handler = std::move(spec.on_menu_event);
    for (const auto& item : spec.items) {
        auto* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_object_set_data_full(G_OBJECT(widget), "orven-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
            auto* impl = static_cast<HostApp::Impl*>(data);
            const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), "orven-id"));
            if (impl->tray_handler && id)
                impl->tray_handler(impl->handle(), id);
        }),
            &impl);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
    }

    auto* indicator = app_indicator_new(spec.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!icon_dir.empty())
        app_indicator_set_icon_theme_path(indicator, icon_dir.c_str());
    if (!icon_name.empty())
        app_indicator_set_icon_full(indicator, icon_name.c_str(), spec.tooltip.c_str());
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    impl.tray = indicator;
    impl.tray_menu = menu;
    return {};
}

namespace {

// Without a graphics device every OpenGL context is a rasteriser on the processor, and the
// web engine painting its tiles through that OpenGL costs several times what painting them
// on the processor itself does: on a busy machine a frame of the start page took ~100 ms
// against ~40 ms, and the first frames wait for the rasteriser to compile its shaders. The
// web process takes its environment from the shell; like the portal choice, this runs
// before any other thread could read the environment. A value the user set is kept.
void paint_on_processor_without_gpu()
{
    if (!os::has_gpu_device())
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

} // namespace

int HostApp::run(int argc, char** argv, RunEventHandler on_run_event)
{
    auto& impl = *m_impl;
    impl.run_events = std::move(on_run_event);
    m_main_thread = std::this_thread::get_id();
    prefer_portal_dialogs();
    paint_on_processor_without_gpu();

    std::string id(config::identifier);
    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (!impl.single_instance)
        flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    impl.gtk = gtk_application_new(id.c_str(), flags);
    g_signal_connect(impl.gtk, "command-line", G_CALLBACK(on_command_line), this);

    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(impl.gtk), nullptr, &error)) {
        log_line(std::string("[ORVEN] could not register the application: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return 1;
    }
    // Without a session bus GLib registers the application as a lone
    // primary instance. A lock file keeps it single then: a second instance
    // cannot hand over, so it only ends.
    if (impl.single_instance && !g_application_get_dbus_connection(G_APPLICATION(impl.gtk)) && !hold_instance_lock()) {
        log_line("[ORVEN] another instance is already running");
        return 0;
    }
    if (g_application_get_is_remote(G_APPLICATION(impl.gtk))) {
        // The running instance takes our arguments and working folder; its
        // answer is our exit code.
        return g_application_run(G_APPLICATION(impl.gtk), argc, argv);
    }

    std::signal(SIGPIPE, SIG_IGN);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        g_unix_signal_add(signal, on_exit_signal, this);

    // The loop keeps running without windows; only an exit ends it.
    g_application_hold(G_APPLICATION(impl.gtk));
    g_application_run(G_APPLICATION(impl.gtk), argc, argv);

    if (impl.run_events)
        impl.run_events(impl.handle(), RunEvent { RunEvent::Kind::Exit, std::nullopt, {} });
    return impl.exit_code;
}

} // namespace orven::host
