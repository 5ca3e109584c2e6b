/*
 * Brings the main window back into its monitor's work area. clamp_main_window gathers monitor,
 * size, position and maximized state, decide_clamp turns them into a decision without touching the
 * window, and only a Clamped outcome changes anything. If the monitor or the geometry cannot be
 * read, the window stays as it is. deferred_geometry_check repeats this after a sleep, so it needs
 * a thread that may block.
 */
#include "desktop/window_clamp.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include "desktop/text_format.h"
#include <thread>

#include "core/shell_log.h"

namespace orven {
namespace {

// Sizes compare as unsigned; the position arithmetic runs in 64 bits so that
// extreme work areas cannot overflow.
std::int64_t place(std::int64_t pos, std::int64_t area_pos, std::int64_t area_len, std::int64_t len)
{
    if (pos < area_pos)
        return area_pos;
    // With an area from 0 to 1920, a window 800 long at 1500 moves to 1920 - 800 = 1120. One 2000
    // long would get -80, so the inner max puts it at the area's start, 0.
    return std::min(pos, std::max(area_pos + area_len - len, area_pos));
}

// A negative length turns into a very large one: -1 reads as 4294967295.
std::uint32_t as_unsigned(int v) { return static_cast<std::uint32_t>(v); }

int as_int(std::int64_t v)
{
    // Limits the value before narrowing, since a 64-bit result may not fit an int.
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string format_position(Point p) { return format_text("{x: {}, y: {}}", p.x, p.y); }
std::string format_size(Size s) { return format_text("{width: {}, height: {}}", as_unsigned(s.width), as_unsigned(s.height)); }

} // namespace

ClampDecision decide_clamp(const ClampInput& in)
{
    const std::int64_t x = in.position.x, y = in.position.y;
    const std::int64_t w = as_unsigned(in.size.width), h = as_unsigned(in.size.height);
    const std::int64_t ax = in.work_area.x, ay = in.work_area.y;
    const std::int64_t aw = as_unsigned(in.work_area.width), ah = as_unsigned(in.work_area.height);

    if (in.maximized) {
        const std::int64_t s = clamp_maximized_slack;
        // In a 1920 by 1080 area at 0,0, a maximized window at -8,-8 sized 1936 by 1096 passes, as
        // each edge overhangs by 8, within the slack of 64. Beyond the slack, the ordinary rules
        // below apply.
        if (x >= ax - s && y >= ay - s && x + w <= ax + aw + s && y + h <= ay + ah + s)
            return { .outcome = ClampDecision::Outcome::MaximizedOnScreen };
    }

    // The minimum raises the limit, not the window: in an area 200 wide, a 500 wide window shrinks
    // to 320, while a 150 wide one keeps its width.
    const std::int64_t max_w = std::max<std::int64_t>(aw, clamp_min_width);
    const std::int64_t max_h = std::max<std::int64_t>(ah, clamp_min_height);
    const std::int64_t nw = std::min(w, max_w), nh = std::min(h, max_h);
    const std::int64_t nx = place(x, ax, aw, nw), ny = place(y, ay, ah, nh);

    if (w <= max_w && h <= max_h && nx == x && ny == y)
        return { .outcome = ClampDecision::Outcome::InBounds };
    return {
        .outcome = ClampDecision::Outcome::Clamped,
        .position = { as_int(nx), as_int(ny) },
        .size = { as_int(nw), as_int(nh) },
        .resize = nw != w || nh != h,
    };
}

std::string describe_clamp_input(const ClampInput& in)
{
    const Rect& a = in.work_area;
    return format_text("saw pos {} size {} maximized={} work area {x: {}, y: {}, width: {}, height: {}}",
        format_position(in.position), format_size(in.size), in.maximized, a.x, a.y, as_unsigned(a.width),
        as_unsigned(a.height));
}

void clamp_main_window(const AppHandle& app)
{
    auto window = app->get_window("main");
    if (!window) {
        log_line("[ORVEN] #4980: clamp skipped, no \"main\" window yet");
        return;
    }
    auto monitor = window->current_monitor();
    // The lookup can fail, or succeed without naming a monitor; both leave no work area to compare
    // with.
    if (!monitor || !*monitor) {
        log_line("[ORVEN] #772: no monitor info available, leaving window geometry as restored");
        return;
    }
    auto size = window->outer_size();
    auto position = window->outer_position();
    if (!size || !position) {
        // Wayland compositors, for one, never tell a client where its window is.
        log_line("[ORVEN] #4980: clamp skipped, outer_size/outer_position unreadable");
        return;
    }
    // A state that cannot be read counts as not maximized, so the window gets no slack.
    auto maximized = window->is_maximized();
    ClampInput input {
        .position = *position,
        .size = *size,
        .maximized = maximized && *maximized,
        .work_area = (*monitor)->work_area,
    };
    auto decision = decide_clamp(input);
    switch (decision.outcome) {
    case ClampDecision::Outcome::MaximizedOnScreen:
        log_line(format_text("[ORVEN] #4980: clamp {}: maximized and on screen, nothing to do", describe_clamp_input(input)));
        return;
    case ClampDecision::Outcome::InBounds:
        log_line(format_text("[ORVEN] #4980: clamp {}: in bounds, nothing to do", describe_clamp_input(input)));
        return;
    case ClampDecision::Outcome::Clamped:
        log_line(format_text("[ORVEN] #772: clamped main window ({}) -> pos {} size {}", describe_clamp_input(input),
            format_position(decision.position), format_size(decision.size)));
        // The position was worked out for the new size, so the size is set first. A window that
        // only moves is not resized.
        if (decision.resize)
            (void)window->set_size(decision.size);
        (void)window->set_position(decision.position);
        return;
    }
}

void deferred_geometry_check(const AppHandle& app)
{
    std::this_thread::sleep_for(std::chrono::seconds(2));
    clamp_main_window(app);
}

} // namespace orven
