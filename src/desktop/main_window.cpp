/*
 * Keeps the "main" window's life separate from that of the application. A close request destroys
 * the window and leaves the process running, and reveal_main_window later brings an existing
 * window forward or starts a thread that rebuilds it. Windows are created and destroyed through
 * run_on_main, and the rebuild thread waits on a future for the result. The first close also shows
 * a notice, with a marker file in the data directory recording that it was due. The alert poller
 * uses main_window_in_background to decide whether to notify.
 */
#include "desktop/main_window.h"
#include "core/fd.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include "desktop/text_format.h"
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "config/app_config.h"
#include "desktop/notifications.h"
#include "desktop/webview_hardening.h"
#include "desktop/window_clamp.h"
#include "app/runtime.h"
#include "core/data_dir.h"
#include "lifecycle/lifecycle_state.h"
#include "core/shell_log.h"

namespace orven {
namespace {

long long millis_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The window is built on the event loop; this thread waits for the outcome.
Result<std::shared_ptr<Window>> build_on_event_loop(const AppHandle& app, std::string_view label)
{
    // Shared between this frame and the queued function, so the promise stays alive until both are
    // finished with it.
    auto promise = std::make_shared<std::promise<Result<std::shared_ptr<Window>>>>();
    auto future = promise->get_future();
    app->run_on_main([app, promise, label = std::string(label)] { promise->set_value(app->create_window(label)); });
    return future.get();
}

Unit write_marker(const std::filesystem::path& path)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return fail_errno();
    ssize_t n;
    do
        n = ::write(fd.get(), "1", 1);
    while (n < 0 && errno == EINTR);
    // Saved at once because closing the file may overwrite errno before the failure is reported.
    int write_errno = errno;
    auto closed = fd.close();
    // A write that returns 0 sets no errno, so EIO stands in for it. A failed write takes
    // precedence over the result of the close, which is returned only when the byte was written.
    if (n != 1)
        return fail_errno(n < 0 ? write_errno : EIO);
    return closed;
}

void show_background_notice(const AppHandle& app)
{
    (void)show_notification(app, std::string(background_notice_title), std::string(background_notice_body));
}

} // namespace

void reveal_main_window(const AppHandle& app)
{
    // Failures to unminimize, show or focus are ignored here, and an existing window is never
    // rebuilt because of them.
    if (auto window = app->get_window("main")) {
        (void)window->unminimize();
        (void)window->show();
        (void)window->set_focus();
        return;
    }
    // The rebuild blocks until the event loop has created the window, so it gets a thread of its
    // own and the caller, which may be the event loop, returns at once. The lambda holds its own
    // copy of the handle.
    auto started = spawn_thread("", [app](PlainThread) { rebuild_main_window(app); });
    if (!started)
        log_line(format_text("[ORVEN] could not start the main window rebuild: {}", started.error().message));
}

void rebuild_main_window(const AppHandle& app)
{
    if (config::windows.empty()) {
        log_line("[ORVEN] rebuild_main_window: the configuration has no window definition to rebuild the main window from");
        return;
    }
    const auto& definition = config::windows.front();
    const auto start = std::chrono::steady_clock::now();
    log_line("[ORVEN] rebuild_main_window start");
    // Every failing step returns through this lambda, so the log shows which rebuilds ended early
    // and how long they had taken since the start.
    auto failed = [&](const Error& error) {
        log_line(format_text("[ORVEN] failed to rebuild main window after {} ms: {}", millis_since(start), error.message));
    };

    auto window = build_on_event_loop(app, definition.label);
    if (!window)
        return failed(window.error());
    log_line(format_text("[ORVEN] rebuild_main_window build() returned after {} ms", millis_since(start)));

    // The window has to exist before it can be shown, and a failure here or at the focus step ends
    // the rebuild, so the tweaks and the clamp run only after both have succeeded.
    if (auto shown = (*window)->show(); !shown)
        return failed(shown.error());
    if (auto focused = (*window)->set_focus(); !focused)
        return failed(focused.error());

    install_webview_tweaks(app);
    clamp_main_window(app);
    log_line(format_text("[ORVEN] rebuild_main_window end ok after {} ms", millis_since(start)));
}

void on_main_window_event(const AppHandle& app, const WindowEvent& event)
{
    if (event.label != "main")
        return;
    switch (event.kind) {
    case WindowEvent::Kind::CloseRequested: {
        // The callback may be unset, so it is tested before the call.
        if (event.prevent_close)
            event.prevent_close();
        // Destroy rather than hide: a hidden WebKit view keeps its page, its
        // timers and its memory. The destroy is queued so that it runs after
        // this close handler has returned to the event loop.
        if (auto window = app->get_window("main"))
            app->run_on_main([window] { (void)window->destroy(); });
        log_line("[ORVEN] #599 window closed \xE2\x80\x94 backend and tray keep running");
        maybe_show_background_notice(app);
        return;
    }
    case WindowEvent::Kind::Destroyed:
        // A quit prompt shown in the page can no longer be answered.
        cancel_quit_prompt();
        return;
    default:
        return;
    }
}

void maybe_show_background_notice(const AppHandle& app)
{
    const auto path = resolve_data_dir() / background_notice_marker;
    struct stat st;
    // The marker's existence is all that counts; its content is not read here.
    if (::stat(path.c_str(), &st) == 0)
        return;
    // The error needs no handling of its own: without the directory, write_marker fails to open
    // the file and the notice is skipped.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // The marker is written before the notice is shown, so a notice the
    // service fails to show is not tried again at every close.
    if (!write_marker(path))
        return;
    // Showing a notification may block on the notification service, and this function is called
    // from the close handler, so the wait happens on another thread.
    auto started = spawn_thread("", [app](PlainThread) { show_background_notice(app); });
    if (!started)
        log_line(format_text("[ORVEN] could not start the background notice: {}", started.error().message));
}

bool main_window_in_background(const AppHandle& app)
{
    auto window = app->get_window("main");
    if (!window)
        return true;
    auto focused = window->is_focused();
    // The first test asks whether the focus could be read and the second looks at the value. The
    // order matters, as a failed result holds no value to dereference.
    return !focused || !*focused;
}

} // namespace orven
