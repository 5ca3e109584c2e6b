#pragma once
// Desktop notifications for the page, the background notice and the
// watched-metric alerts. Everything here may block on the notification
// service, so it runs on the blocking pool or a thread of its own.

#include <string>

#include "app/app.h"
#include "app/runtime.h"

namespace orven {

// "plugin" when the notification service took the notification, "failed"
// (and one log line) when it refused it.
std::string show_notification(const AppHandle& app, const std::string& title, const std::string& body);

// The permission state the page sees. The desktop asks no permission for
// notifications, so the answer is always "unknown" and no prompt is shown.
std::string notification_permission_query();

// True when the last watched-metric alert that was due went undelivered
// because notifications were denied.
bool watch_alerts_blocked();
// Sets the flag and returns its previous value (the alert poller only).
bool exchange_watch_alerts_blocked(bool blocked);

// Command bodies, run as tasks.
std::string notify(const AppHandle& app, Task& task, std::string title, std::string body);
std::string notification_permission_state(Task& task);
std::string request_notification_permission(Task& task);

} // namespace orven
