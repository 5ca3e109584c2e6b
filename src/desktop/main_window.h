#pragma once
// The one application window, "main": brought forward on request, rebuilt
// from the configuration when it was closed, closed to the background
// (destroyed, while the shell, the backend and the tray keep running), with a
// one-time notice that the application goes on running.

#include "app/app.h"

namespace orven {

inline constexpr std::string_view background_notice_marker = "background_close_notice";
inline constexpr std::string_view background_notice_title = "ORVEN is still running";
inline constexpr std::string_view background_notice_body =
    "Your uploads and analyses keep going in the background. Open ORVEN again any time, or use the ORVEN icon "
    "near the clock (under the ^ arrow if it is hidden) to quit.";

// Unminimizes, shows and focuses "main"; when it does not exist, starts a
// rebuild on a thread of its own and returns at once. Any thread.
void reveal_main_window(const AppHandle& app);

// Recreates "main" from the configuration's first window definition, shows,
// focuses, hardens and clamps it. Blocks until the event loop built the
// window, so never call it on the GTK thread.
void rebuild_main_window(const AppHandle& app);

// The window-event listener for every window; acts only for "main".
void on_main_window_event(const AppHandle& app, const WindowEvent& event);

// Shows the background notice on the first close per data directory.
void maybe_show_background_notice(const AppHandle& app);

// True when "main" does not exist, its focus cannot be read, or it does not
// have the focus.
bool main_window_in_background(const AppHandle& app);

} // namespace orven
