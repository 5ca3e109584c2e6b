#pragma once
// Small desktop entry points: the tray menu, a second launch of the program,
// the window's launcher progress and the page's pending menu route.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace orven {

inline constexpr std::string_view tray_item_show = "show";
inline constexpr std::string_view tray_item_quit = "quit";

// "quit" starts the quit gate, "show" reveals the window; other ids are ignored.
void on_tray_menu_event(const AppHandle& app, std::string_view id);

// A second launch only brings the running instance's window forward; its
// arguments and working directory are ignored.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// The progress shown for a page's fraction `progress` (0..1, a percentage
// after scaling, not capped at 100) and state text.
ProgressBar progress_bar_for(double progress, const std::optional<std::string>& state);

// Sends the progress to window "main"; nothing happens without that window.
void set_progress(const AppHandle& app, double progress, const std::optional<std::string>& state);

// Moves the pending route out; none when nothing is parked.
std::optional<std::string> take_pending_menu_route();

} // namespace orven
