#pragma once
// Keeps the main window on the monitor it is on: a window restored off screen
// (a monitor was unplugged, the resolution dropped) is moved and shrunk into
// the monitor's work area.

#include <string>

#include "app/app.h"

namespace orven {

inline constexpr int clamp_min_width = 320;
inline constexpr int clamp_min_height = 240;
// How far a maximized window may overhang its work area before it counts as
// off screen; maximized windows often sit a few pixels outside it.
inline constexpr int clamp_maximized_slack = 64;

struct ClampInput {
    Point position;
    Size size;
    bool maximized = false;
    Rect work_area;
};

struct ClampDecision {
    enum class Outcome { MaximizedOnScreen, InBounds, Clamped };
    Outcome outcome = Outcome::InBounds;
    Point position;   // where the window goes (Clamped only)
    Size size;        // its new size (Clamped only)
    bool resize = false;
};

// The pure decision over one window and its monitor's work area.
ClampDecision decide_clamp(const ClampInput& input);

// "saw pos {...} size {...} maximized=... work area {...}"
std::string describe_clamp_input(const ClampInput& input);

// Looks up window "main", asks for its monitor and geometry and moves it into
// the work area when it lies outside. Every outcome is logged.
void clamp_main_window(const AppHandle& app);

// Thread body: waits two seconds, then clamps again, for window managers that
// place the window only after it was first shown.
void deferred_geometry_check(const AppHandle& app);

} // namespace orven
