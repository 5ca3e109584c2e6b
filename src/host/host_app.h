#pragma once
// The webview application shell over GTK 3 and WebKitGTK 4.1: the
// application object, its windows and their webviews, the app scheme, the
// command channel, events to the page, the run events and the plugins that
// live in the host (single instance, window state).
//
// Start-up code assembles it with a Builder in a fixed order and then calls
// run(), which owns the main thread until the process is about to end.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "app/app.h"

namespace orven::host {

using SecondInstanceHandler = std::function<void(AppHandle, std::vector<std::string> args, std::string cwd)>;
using PluginCommand = std::function<void(AppHandle, Invocation)>;

// A plugin of the host: named commands ("plugin:<name>|<command>") that the
// capability table admits or refuses, and a script for every page.
struct Plugin {
    std::string name;
    std::map<std::string, PluginCommand> commands; // by command name without the prefix
    std::string page_script;
};

class HostApp;
class WebWindow;

class Builder {
public:
    Builder();

    // A second launch hands its arguments and working folder to the running
    // instance and ends; the running instance passes them to `handler`.
    Builder& single_instance(SecondInstanceHandler handler);
    // Saves and restores the windows' geometry; `flags` as in window_state.h.
    Builder& window_state(unsigned flags);
    Builder& plugin(Plugin plugin);

    template<class T>
    Builder& manage(std::shared_ptr<T> value)
    {
        app().manage<T>(std::move(value));
        return *this;
    }
    // Runs once the event loop is ready, before the configured windows are
    // created: work that needs no window and should not wait for one.
    Builder& before_windows(SetupHook hook);
    // Runs once the configured windows exist.
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& invoke_handler(CommandHandler handler);

    std::shared_ptr<HostApp> build(config::AppContext context);

private:
    App& app();
    std::shared_ptr<HostApp> m_app;
};

class HostApp final : public App, public std::enable_shared_from_this<HostApp> {
public:
    ~HostApp() override;

    // Runs the event loop until an exit passes the run-event handler, then
    // delivers the exit event. Returns the process's exit code. A second
    // instance returns at once with the code the first one gave it.
    int run(int argc, char** argv, RunEventHandler on_run_event);

    // App
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void run_on_main(std::function<void()> fn) override;
    void exit(int code) override;
    std::shared_ptr<Window> get_window(std::string_view label) override;
    Result<std::shared_ptr<Window>> create_window(std::string_view label) override;
    void message_box(std::string title, std::string text, MessageKind kind) override;
    void ask(std::string title, std::string text, std::string ok_label, std::string cancel_label,
        std::function<void(bool)> done) override;
    Unit build_tray(TraySpec spec) override;
    Unit with_webview(std::string_view label, std::function<void(NativeWebview&)> fn) override;
    Unit show_notification(const std::string& title, const std::string& body) override;
    void show_file_dialog(FileDialogRequest request, FileDialogDone done) override;
    Unit allow_asset_file(const std::string& path) override;
    Unit open_with_default_handler(const std::string& uri_or_path) override;
    Unit reveal_item(const std::string& path) override;

    bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }
    const config::AppContext& context() const { return m_context; }

    // Internal: used by the window, the schemes and the plugins.
    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    friend class Builder;
    HostApp();

    config::AppContext m_context;
    std::thread::id m_main_thread;
    std::unique_ptr<Impl> m_impl;
};

} // namespace orven::host
