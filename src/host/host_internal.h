#pragma once
// The host's shared internals; only src/host includes this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <optional>
#include <set>

#include "host/host_app.h"
#include "host/page_recovery.h"
#include "host/window_state.h"

typedef struct _AppIndicator AppIndicator;

namespace orven::host {

struct HostApp::Impl {
    HostApp* self = nullptr;
    GtkApplication* gtk = nullptr;
    WebKitWebContext* web_context = nullptr;

    std::mutex windows_lock;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;

    std::map<std::string, PluginCommand, std::less<>> plugin_commands; // by full name
    std::vector<std::string> page_scripts;

    SetupHook before_windows;
    SetupHook setup;
    WindowEventHandler window_events;
    CommandHandler commands;
    RunEventHandler run_events;
    SecondInstanceHandler second_instance;
    bool single_instance = false;
    std::optional<WindowStateStore> window_state;

    bool loop_ready = false;
    bool exiting = false;
    int exit_code = 0;
    bool exit_request_queued = false;

    // Local files the page may load through asset://localhost/<path>.
    std::mutex asset_scope_lock;
    std::set<std::string> asset_scope;

    AppIndicator* tray = nullptr;
    GtkWidget* tray_menu = nullptr;
    std::function<void(AppHandle, const std::string&)> tray_handler;

    AppHandle handle() { return self->shared_from_this(); }
    void window_event(const WindowEvent& event);
    void window_gone(const std::string& label);
    void request_exit(std::optional<int> code);
    void loop_is_ready();
    WebKitWebContext* ensure_web_context();
};

// GtkFileChooserNative shows the desktop portal's dialog outside a sandbox
// only when told to, and GTK reads that setting once: start-up calls this
// before GTK starts and before any other thread could read the environment.
void prefer_portal_dialogs();

// The scheme handlers (schemes.cpp).
void register_schemes(HostApp& app, WebKitWebContext* context);

// The host's own plugins: window, app, event, window-state (plugins.cpp).
void register_builtin_plugins(HostApp& app);

// The page bridge's source (generated from page_bridge.js).
extern const char* const page_bridge_source;

// Runs `fn` on the GTK thread and waits for its result (at once when already
// there). Gives up after a few seconds when the loop does not answer.
template<class T>
Result<T> on_main_and_wait(HostApp& app, std::function<Result<T>()> fn)
{
    if (app.on_main_thread())
        return fn();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    app.run_on_main([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return fail("the window did not answer");
    return future.get();
}

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    WebWindow(HostApp& app, const config::WindowConfig& config);
    ~WebWindow() override;

    // Builds the GTK window and its webview (main thread).
    Unit create();

    std::string label() const override { return m_label; }
    Unit show() override;
    Unit unminimize() override;
    Unit set_focus() override;
    Unit destroy() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<bool> is_maximized() override;
    Result<bool> is_focused() override;
    Result<std::optional<std::string>> graphics_renderer() override;
    Result<Point> outer_position() override;
    Result<Size> outer_size() override;
    Unit set_position(Point) override;
    Unit set_size(Size) override;
    Result<std::vector<Monitor>> available_monitors() override;
    Result<std::optional<Monitor>> current_monitor() override;
    Unit set_progress_bar(const ProgressBar&) override;
    void eval(std::string script) override;

    // Main thread only; null once the window is gone.
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* view() const { return m_view; }
    bool alive() const { return m_window != nullptr; }
    WindowGeometry geometry() const;
    void apply_geometry(const WindowGeometry& saved, unsigned flags);

private:
    template<class T>
    Result<T> call(std::function<Result<T>(WebWindow&)> fn);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData*, guint info, guint time,
        gpointer self);

    void page_event(std::string_view event, const nlohmann::json& payload);
    // A line over the page, gone after `seconds` (0: until the next notice).
    void show_notice(std::string_view text, unsigned seconds);
    // Loads the page again after it gave up, when the user asks for the window.
    void reload_given_up_page();

    HostApp& m_app;
    const config::WindowConfig& m_config;
    std::string m_label;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    // The last geometry seen while the window was neither maximized nor
    // fullscreen: what the window returns to and what is saved.
    Rect m_normal {};
    bool m_maximized = false, m_fullscreen = false, m_minimized = false, m_focused = false;
    bool m_renderer_read = false;
    std::optional<std::string> m_renderer;
    Point m_last_position { -1, -1 };
    // Files dragged over the page: the paths arrive with the drag's data,
    // which WebKit asks for while the pointer moves.
    bool m_drag_inside = false;
    bool m_dropped = false;
    std::vector<std::string> m_drag_paths;
    Size m_last_size { -1, -1 };
    // Progress this window put on the launcher; it goes away with the window.
    std::atomic<bool> m_progress_shown { false };
    // Reloads after WebKit's web process ended, and the notice that says so.
    PageRecovery m_recovery;
    GtkWidget* m_notice = nullptr;
    guint m_notice_timer = 0;
};

} // namespace orven::host
