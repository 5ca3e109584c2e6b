#pragma once
// Watched-metric alerts: a task asks the backend every five minutes which
// watched metrics dropped and, while the window is in the background, shows
// one desktop notification about them.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/runtime.h"
#include "lifecycle/backend_replies.h"

namespace orven {

inline constexpr std::chrono::seconds watch_alert_period { 300 };
inline constexpr std::chrono::seconds watch_alert_timeout { 5 };

// 85.0 -> "85", 0.8234 -> "0.82", 72.5 -> "72.5", -0.004 -> "-0".
std::string format_metric_value(double value);

// The notification's title and body; none for no items.
std::optional<std::pair<std::string, std::string>> watch_alert_text(const std::vector<WatchAlertItem>& items);

// One poll: ask the backend, and notify when there is something to tell and
// the window is in the background. Every failure is silent.
void poll_watch_alerts(const AppHandle& app, Task& task);

// The task body: polls at once, then on a fixed five-minute schedule (a late
// poll does not shift the next one). Never returns.
void watch_alert_poller(const AppHandle& app, Task& task);

} // namespace orven
