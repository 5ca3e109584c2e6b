#pragma once
// Window-state persistence: each window's geometry and state, saved by label
// in one JSON file and applied again when the window is created.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/result.h"

namespace orven::host {

namespace window_state_flags {
inline constexpr unsigned size = 0x01;
inline constexpr unsigned position = 0x02;
inline constexpr unsigned maximized = 0x04;
inline constexpr unsigned visible = 0x08;
inline constexpr unsigned decorations = 0x10;
inline constexpr unsigned fullscreen = 0x20;
} // namespace window_state_flags

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;   // the normal (restored) geometry, logical pixels
    bool maximized = false, visible = true, decorated = true, fullscreen = false;
    bool operator==(const WindowGeometry&) const = default;
};

class WindowStateStore {
public:
    WindowStateStore(std::filesystem::path file, unsigned flags);

    unsigned flags() const { return m_flags; }
    const std::filesystem::path& file() const { return m_file; }

    // Reads the file; a missing or unreadable file gives no saved state.
    std::optional<WindowGeometry> saved(const std::string& label) const;

    // Records one window and writes the file (replacing it whole). Only the
    // parts the flags name are taken from `geometry`; the others keep their
    // saved values.
    Unit save(const std::string& label, const WindowGeometry& geometry);

private:
    std::map<std::string, WindowGeometry> read() const;
    std::filesystem::path m_file;
    unsigned m_flags;
};

// The default state file: <config home>/<identifier>/.window-state.json.
std::filesystem::path default_window_state_file();

} // namespace orven::host
