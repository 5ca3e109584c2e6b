/*
 * Asks the backend for watched-metric drops on a timer and turns them into one desktop
 * notification. watch_alert_poller sets the pace, and each round of poll_watch_alerts fetches the
 * items, checks that the window is in the background, words the text, queries the permission and
 * delivers. The HTTP request, the permission query and the delivery go through await_blocking, and
 * a round ends quietly at the first step that leaves nothing to tell.
 */
#include "desktop/alert_poller.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "desktop/main_window.h"
#include "desktop/notifications.h"
#include "desktop/text_format.h"
#include "lifecycle/backend_client.h"
#include "core/shell_log.h"

namespace orven {
namespace {

std::string metric_text(const std::string& detail)
{
    return detail == "model_accuracy" ? "model accuracy" : "health score";
}

std::optional<std::vector<WatchAlertItem>> fetch_items(PlainThread thread)
{
    auto reply = send_backend_request(thread, {
        .method = HttpMethod::Post,
        .path = "/activity/watch-alerts/check",
        .timeout = watch_alert_timeout,
        .token = read_backend_token(),
        .json_body = std::nullopt,
    });
    if (!reply || reply->status < 200 || reply->status > 299)
        return std::nullopt;
    // An unreadable body, an unsuccessful reply and an empty list all become none, so the caller
    // has a single case for nothing to report.
    auto envelope = read_watch_alert_envelope(reply->body);
    if (!envelope || !envelope->success || !envelope->data || envelope->data->items.empty())
        return std::nullopt;
    return std::move(envelope->data->items);
}

} // namespace

std::string format_metric_value(double x)
{
    double r = std::round(x);   // halves away from zero
    // Values within 1e-9 of a whole number print without decimals, so 72.9999999999 becomes "73".
    // NaN and the infinities fail this test, because their difference is NaN, and fall through to
    // printf.
    if (std::fabs(x - r) < 1e-9) {
        // Casting a double outside the int64 range is undefined behaviour, so such values are
        // clamped first. The bound is 2^63 itself, since the largest int64 has no exact double.
        if (r >= 9223372036854775808.0)
            return std::to_string(std::numeric_limits<std::int64_t>::max());
        if (r <= -9223372036854775808.0)
            return std::to_string(std::numeric_limits<std::int64_t>::min());
        return std::to_string(static_cast<std::int64_t>(r));
    }
    // printf rounds the exact binary value correctly; a true tie goes to even.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f", x);
    std::string text(buffer);
    // The decimal point stops the loop, which protects the zeros of the whole part: 100.001 prints
    // as "100.00", shrinks to "100." and ends as "100".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::optional<std::pair<std::string, std::string>> watch_alert_text(const std::vector<WatchAlertItem>& items)
{
    if (items.empty())
        return std::nullopt;
    if (items.size() == 1) {
        const auto& item = items.front();
        return std::pair { std::string("Watched metric dropped"),
            format_text("{}'s {} dropped from {} to {}. Open ORVEN to see what changed.", item.dataset_name,
                metric_text(item.detail), format_metric_value(item.from_score), format_metric_value(item.to_score)) };
    }
    return std::pair { std::string("Watched metrics dropped"),
        format_text("{} watched metrics dropped while ORVEN was in the background. Open ORVEN to see what changed.",
            items.size()) };
}

void poll_watch_alerts(const AppHandle& app, Task& task)
{
    std::optional<std::vector<WatchAlertItem>> items;
    try {
        // An exception that escaped from here would end the endless loop in watch_alert_poller, so
        // it just ends this round.
        items = task.await_blocking([](PlainThread thread) { return fetch_items(thread); });
    } catch (...) {
        return;
    }
    if (!items)
        return;
    // Drops seen while the user is looking at the window are not news.
    if (!main_window_in_background(app))
        return;
    auto text = watch_alert_text(*items);
    if (!text)
        return;

    // This value stays in force when the query throws, and as only "denied" holds an alert back, a
    // failed query still lets it be delivered.
    std::string permission = "unknown";
    try {
        permission = task.await_blocking([](PlainThread) { return notification_permission_query(); });
    } catch (...) {
    }
    if (permission == "denied") {
        exchange_watch_alerts_blocked(true);
        log_line("[ORVEN] watched-metric alert not delivered: notifications are off");
        return;
    }
    exchange_watch_alerts_blocked(false);
    try {
        task.await_blocking([app, text = *text](PlainThread) { (void)show_notification(app, text.first, text.second); });
    } catch (...) {
    }
}

void watch_alert_poller(const AppHandle& app, Task& task)
{
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_until(next);
        poll_watch_alerts(app, task);
        // Counting from the planned time keeps the schedule: if the first poll takes 310 s, the
        // second is already due at 300 s and starts at once, and the third is still due at 600 s.
        next += watch_alert_period;
    }
}

} // namespace orven
