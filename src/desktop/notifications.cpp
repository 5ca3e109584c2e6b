/*
 * Shows notifications and reports the outcome as short strings that the page can use. The
 * Task-based functions run the plain ones through await_blocking and turn an exception into an
 * ordinary answer, so their callers need not catch it. The blocked flag is the one piece of shared
 * state, and it is atomic so that it can be read and exchanged from different threads.
 */
#include "desktop/notifications.h"

#include <atomic>
#include "desktop/text_format.h"

#include "core/shell_log.h"

namespace orven {
namespace {

std::atomic<bool> g_watch_alerts_blocked { false };

} // namespace

std::string show_notification(const AppHandle& app, const std::string& title, const std::string& body)
{
    if (auto shown = app->show_notification(title, body); !shown) {
        log_line(format_text("[ORVEN] notification not shown: {}", shown.error().message));
        return "failed";
    }
    return "plugin";
}

std::string notification_permission_query() { return "unknown"; }

bool watch_alerts_blocked() { return g_watch_alerts_blocked.load(); }

bool exchange_watch_alerts_blocked(bool blocked) { return g_watch_alerts_blocked.exchange(blocked); }

std::string notify(const AppHandle& app, Task& task, std::string title, std::string body)
{
    try {
        return task.await_blocking([&](PlainThread) { return show_notification(app, title, body); });
    } catch (...) {
        // The same answer as for a refused notification, but without a log line from here.
        return "failed";
    }
}

std::string notification_permission_state(Task& task)
{
    try {
        return task.await_blocking([](PlainThread) { return notification_permission_query(); });
    } catch (...) {
        return "unknown";
    }
}

// With no prompt to show, requesting permission comes down to reading its state.
std::string request_notification_permission(Task& task) { return notification_permission_state(task); }

} // namespace orven
