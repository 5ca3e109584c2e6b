#pragma once
// What the product logic needs from the webview application shell. src/host
// implements it over GTK and WebKitGTK; tests implement it with fakes, so the
// lifecycle and command logic runs without a display.
//
// Threading: every method may be called from any thread unless it says
// otherwise. Window methods hop to the GTK thread themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace orven {

struct Point {
    int x = 0, y = 0;
};
struct Size {
    int width = 0, height = 0;
};
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Monitor {
    Rect work_area;          // physical pixels
    double scale_factor = 1;
};

// The progress a window shows on the desktop's launcher or task bar.
enum class ProgressStatus { None, Normal, Indeterminate, Paused, Error };
struct ProgressBar {
    ProgressStatus status = ProgressStatus::None;
    std::optional<std::uint64_t> value;   // a percentage; not limited to 100
};

// A live window. The handle stays valid after the window is destroyed; every
// call on a destroyed window then fails or does nothing.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Unit show() = 0;
    virtual Unit unminimize() = 0;
    virtual Unit set_focus() = 0;
    virtual Unit destroy() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_focused() = 0;
    // Geometry in physical pixels. A display server that does not tell a
    // window's position answers with an error.
    virtual Result<Point> outer_position() = 0;
    virtual Result<Size> outer_size() = 0;
    virtual Unit set_position(Point) = 0;
    virtual Unit set_size(Size) = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;
    // The monitor the window is on; none when the display server cannot say.
    virtual Result<std::optional<Monitor>> current_monitor() { return fail("current_monitor is not supported"); }
    virtual Unit set_progress_bar(const ProgressBar&) { return fail("set_progress_bar is not supported"); }
    // The name of the OpenGL renderer the window's display offers ("llvmpipe ..." when
    // drawing falls to the processor); none when the display offers no OpenGL.
    virtual Result<std::optional<std::string>> graphics_renderer() { return fail("graphics_renderer is not supported"); }
    // Runs JavaScript in the window's page; fire and forget.
    virtual void eval(std::string script) = 0;
};

enum class MessageKind { Info, Warning, Error };

// One file-type filter of a file dialog: a display name and extensions, passed
// to the dialog exactly as the page sent them.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
    enum class Kind { OpenFile, Folder, SaveFile };
    Kind kind = Kind::OpenFile;
    std::optional<std::string> file_name;   // proposed name (save dialogs)
    std::vector<FileFilter> filters;
};

// The picked location as the native path (bytes, not necessarily UTF-8);
// none when the user cancelled or the dialog could not be shown.
using FileDialogDone = std::function<void(std::optional<std::string>)>;

// The top level of a context menu that is about to be shown. Names are the
// items' fixed identifiers (copy, selectAll, inspectElement, ...), labels the
// texts shown.
class ContextMenuItems {
public:
    virtual ~ContextMenuItems() = default;
    virtual Result<std::size_t> count() = 0;
    virtual Result<std::string> name(std::size_t index) = 0;
    virtual Result<std::string> label(std::size_t index) = 0;
    virtual Unit remove(std::size_t index) = 0;
};

// A permission the page asks for. `uri` is the address of the requesting page.
class PermissionRequest {
public:
    enum class Kind { ClipboardRead, Other };
    virtual ~PermissionRequest() = default;
    virtual Result<Kind> kind() = 0;
    virtual Result<std::string> uri() = 0;
    virtual Unit allow() = 0;
};

// The native webview of a window, reached on the GTK thread only. Handlers
// stay attached for the life of the webview.
class NativeWebview {
public:
    virtual ~NativeWebview() = default;
    virtual Unit disable_password_autosave() = 0;
    virtual Unit disable_general_autofill() = 0;
    virtual Unit on_context_menu(std::function<Unit(ContextMenuItems&)> handler) = 0;
    virtual Unit on_permission_request(std::function<Unit(PermissionRequest&)> handler) = 0;
};

// One command call from a page. `respond` must be called exactly once: with a
// JSON value to answer, or with a text to reject.
struct Invocation {
    std::string command;
    std::string window_label;
    std::string origin;
    nlohmann::json args = nlohmann::json::object();   // the JSON body; an empty object for raw calls
    std::optional<std::string> raw_body;              // set when the body was not JSON
    std::map<std::string, std::string> headers;       // names lower-cased
    std::function<void(std::expected<nlohmann::json, std::string>)> respond;
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Focused, Moved, Resized, ScaleFactorChanged };
    Kind kind;
    std::string label;
    bool focused = false;                  // for Focused
    std::function<void()> prevent_close;   // for CloseRequested: keeps the window open
};

struct RunEvent {
    enum class Kind { ExitRequested, Exit };
    Kind kind;
    std::optional<int> code;               // for ExitRequested: none when the last window went away
    std::function<void()> prevent_exit;    // for ExitRequested
};

class App;

// The tray icon and its menu, built once by the set-up.
struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};
struct TraySpec {
    std::string id;
    std::string tooltip;                  // also the title where a tray has no tooltip
    std::vector<TrayMenuItem> items;      // top to bottom
    bool with_icon = true;                // the configuration's default window icon, when it has one
    std::function<void(std::shared_ptr<App>, const std::string& item_id)> on_menu_event;
};

class App {
public:
    virtual ~App() = default;

    // Events to the page: every window's page bridge receives
    // {event, payload}.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Runs `fn` on the GTK main thread, later.
    virtual void run_on_main(std::function<void()> fn) = 0;

    // Asks the event loop to end with this exit code. The run-event handler
    // sees an exit request carrying the code; the exit event follows.
    virtual void exit(int code) = 0;

    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

    // Creates a window from the configuration's definition of `label`
    // (main thread only).
    virtual Result<std::shared_ptr<Window>> create_window(std::string_view label) = 0;

    // A native message box that nobody waits for.
    virtual void message_box(std::string title, std::string text, MessageKind kind) = 0;

    // A native two-button question; `done` gets true for the first button.
    virtual void ask(std::string title, std::string text, std::string ok_label, std::string cancel_label,
        std::function<void(bool)> done) = 0;

    // Desktop services. The defaults report that the service is missing, so
    // fakes only implement what their test uses.

    // Shows a notification with the service's default icon and sound; blocks
    // until the notification service accepted or refused it. The body is
    // plain text (markup in it is shown as written).
    virtual Unit show_notification(const std::string& title, const std::string& body)
    {
        (void)title, (void)body;
        return fail("no notification service");
    }

    // Shows a native file dialog; `done` is called at most once, on any
    // thread. A dialog that cannot be shown calls it with none.
    virtual void show_file_dialog(FileDialogRequest request, FileDialogDone done)
    {
        (void)request;
        done(std::nullopt);
    }

    // Lets the page load exactly this local file through the asset scheme.
    virtual Unit allow_asset_file(const std::string& path)
    {
        (void)path;
        return fail("no asset scope");
    }

    // Opens a URL or a local path with the desktop's default handler; never
    // through a shell.
    virtual Unit open_with_default_handler(const std::string& uri_or_path)
    {
        (void)uri_or_path;
        return fail("no opener service");
    }

    // Shows the item selected in its folder in the file manager; never opens
    // or runs the item itself.
    virtual Unit reveal_item(const std::string& path)
    {
        (void)path;
        return fail("no opener service");
    }

    // Runs `fn` with the native webview of window `label` on the GTK thread:
    // at once on the GTK thread, queued from any other.
    virtual Unit with_webview(std::string_view label, std::function<void(NativeWebview&)> fn)
    {
        (void)label, (void)fn;
        return fail("no webview");
    }

    // Builds the tray icon; the shell keeps it for the life of the process
    // (main thread only).
    virtual Unit build_tray(TraySpec) { return fail("this application shell has no tray"); }

    // The folder of the application's bundled resources (the backend, the
    // sentence models): the install directory, the folder of the shell's own
    // executable. Tests point it at a test install tree.
    virtual Result<std::filesystem::path> resource_dir()
    {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::unexpected(Error::from_errno(ec.value()));
        return exe.parent_path();
    }

    // Managed state: one shared instance per type for the life of the process,
    // registered before set-up and reached from every thread.
    template<class T>
    void manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_state_lock);
        m_state[std::type_index(typeid(T))] = std::move(value);
    }
    template<class T>
    T& state()
    {
        std::lock_guard lock(m_state_lock);
        return *static_cast<T*>(m_state.at(std::type_index(typeid(T))).get());
    }

private:
    std::mutex m_state_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_state;
};

// The application handle that threads and tasks keep a copy of.
using AppHandle = std::shared_ptr<App>;

using CommandHandler = std::function<void(AppHandle, Invocation)>;
using WindowEventHandler = std::function<void(AppHandle, const WindowEvent&)>;
using RunEventHandler = std::function<void(AppHandle, const RunEvent&)>;
using SetupHook = std::function<Unit(AppHandle)>;

} // namespace orven
