/*
 * Looks for graphics device nodes by name alone, without opening them: any_entry walks a folder
 * until numbered accepts an entry.
 */
#include "os/gpu_devices.h"

#include <cctype>
#include <string_view>
#include <system_error>

namespace orven::os {
namespace {

// "<prefix><digits>", at least one digit.
bool numbered(std::string_view name, std::string_view prefix)
{
    // A bare prefix is refused, as is any non-digit after it: "card0" passes, "card" and
    // "card0-DP-1" do not.
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool any_entry(const std::filesystem::path& folder, auto&& matches)
{
    std::error_code ec;
    // A missing or unreadable folder sets ec and counts as having no match.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (matches(it->path().filename().string()))
            return true;
    return false;
}

} // namespace

bool has_gpu_device(const std::filesystem::path& dev)
{
    return any_entry(dev / "dri", [](std::string_view name) { return numbered(name, "card") || numbered(name, "renderD"); })
        || any_entry(dev, [](std::string_view name) { return numbered(name, "nvidia"); });
}

} // namespace orven::os
