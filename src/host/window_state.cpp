/*
 * Keeps window geometry in one JSON object keyed by window label. Looking up a label and saving
 * one both read the file afresh, so nothing is cached between calls. A save lays the parts chosen
 * by the flags over the stored entry, then rewrites all entries through a temporary file renamed
 * over the old one. Saves must not overlap, since each writes back everything it read.
 */
#include "host/window_state.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/app_config.h"

namespace orven::host {

namespace f = window_state_flags;

WindowStateStore::WindowStateStore(std::filesystem::path file, unsigned flags)
    : m_file(std::move(file))
    , m_flags(flags)
{
}

std::map<std::string, WindowGeometry> WindowStateStore::read() const
{
    std::map<std::string, WindowGeometry> out;
    std::ifstream in(m_file);
    if (!in)
        return out;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, empty or malformed text parses to a discarded value, which is not an
    // object and so gives an empty map.
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object())
        return out;
    for (auto& [label, v] : doc.items()) {
        if (!v.is_object())
            continue;
        WindowGeometry g;
        g.x = v.value("x", 0);
        g.y = v.value("y", 0);
        g.width = v.value("width", 0);
        g.height = v.value("height", 0);
        g.maximized = v.value("maximized", false);
        g.visible = v.value("visible", true);
        g.decorated = v.value("decorated", true);
        g.fullscreen = v.value("fullscreen", false);
        out[label] = g;
    }
    return out;
}

std::optional<WindowGeometry> WindowStateStore::saved(const std::string& label) const
{
    auto all = read();
    auto it = all.find(label);
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

Unit WindowStateStore::save(const std::string& label, const WindowGeometry& geometry)
{
    auto all = read();
    // A new label starts from the struct's defaults. With flags 0x2F, every part but decorations
    // (0x10) is copied, so a new entry gets decorated = true whatever geometry says.
    auto& g = all[label];
    if (m_flags & f::size) {
        g.width = geometry.width;
        g.height = geometry.height;
    }
    if (m_flags & f::position) {
        g.x = geometry.x;
        g.y = geometry.y;
    }
    if (m_flags & f::maximized)
        g.maximized = geometry.maximized;
    if (m_flags & f::visible)
        g.visible = geometry.visible;
    if (m_flags & f::decorations)
        g.decorated = geometry.decorated;
    if (m_flags & f::fullscreen)
        g.fullscreen = geometry.fullscreen;

    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [name, s] : all)
        doc[name] = { { "x", s.x }, { "y", s.y }, { "width", s.width }, { "height", s.height },
            { "maximized", s.maximized }, { "visible", s.visible }, { "decorated", s.decorated },
            { "fullscreen", s.fullscreen } };
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    // The temporary file sits beside the target, so the rename stays within one directory. The
    // block below closes the stream before that rename.
    auto tmp = m_file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << doc.dump(2);
        if (!out)
            return fail("cannot write " + tmp.string());
    }
    std::filesystem::rename(tmp, m_file, ec);
    if (ec)
        return fail("cannot replace " + m_file.string() + ": " + ec.message());
    return {};
}

std::filesystem::path default_window_state_file()
{
    std::filesystem::path base;
    // Only absolute values count: with XDG_CONFIG_HOME=conf and HOME=/home/u, the base is
    // /home/u/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".config";
    else
        base = ".";
    return base / std::string(config::identifier) / ".window-state.json";
}

} // namespace orven::host
