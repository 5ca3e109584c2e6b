/*
 * Connects tray choices, second launches and page progress to the main window and the quit gate.
 * Progress passes through progress_bar_for, which turns a fraction and a state text into a status
 * with an optional percentage. The pending menu route is the only state kept here; it is guarded
 * by a mutex and emptied when taken.
 */
#include "desktop/tray_and_progress.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "desktop/main_window.h"
#include "lifecycle/quit_gate.h"

namespace orven {
namespace {

std::mutex g_pending_menu_route_lock;
std::optional<std::string> g_pending_menu_route;

// Cuts off decimals, so 0.429 gives 42. The fraction must not be negative, since converting a
// negative double to unsigned is undefined; progress_bar_for calls this only for values from 0 up.
std::uint64_t percent_of(double fraction)
{
    double percent = fraction * 100;
    // 2^64 is exact as a double; anything at or above it saturates.
    if (!(percent < 18446744073709551616.0))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(percent);
}

} // namespace

void on_tray_menu_event(const AppHandle& app, std::string_view id)
{
    if (id == tray_item_quit)
        request_quit(app);
    else if (id == tray_item_show)
        reveal_main_window(app);
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&)
{
    reveal_main_window(app);
}

ProgressBar progress_bar_for(double progress, const std::optional<std::string>& state)
{
    // NaN compares false, so it takes the "negative" column.
    const bool has_value = progress >= 0;
    const auto value = has_value ? std::optional(percent_of(progress)) : std::nullopt;
    if (state == "none")
        return { ProgressStatus::None, std::nullopt };
    if (state == "indeterminate")
        return { ProgressStatus::Indeterminate, std::nullopt };
    if (state == "error")
        return { ProgressStatus::Error, value };
    if (state == "normal")
        return { ProgressStatus::Normal, value };
    // A missing or unknown state lets the value decide: 0.5 shows Normal at 50, and -1 shows None.
    if (has_value)
        return { ProgressStatus::Normal, value };
    return { ProgressStatus::None, std::nullopt };
}

void set_progress(const AppHandle& app, double progress, const std::optional<std::string>& state)
{
    auto window = app->get_window("main");
    if (!window)
        return;
    (void)window->set_progress_bar(progress_bar_for(progress, state));
}

std::optional<std::string> take_pending_menu_route()
{
    std::lock_guard lock(g_pending_menu_route_lock);
    auto route = std::move(g_pending_menu_route);
    // A moved-from optional still holds a string, so without the reset the next call could see a
    // leftover route.
    g_pending_menu_route.reset();
    if (route && route->empty())
        return std::nullopt;
    return route;
}

} // namespace orven
