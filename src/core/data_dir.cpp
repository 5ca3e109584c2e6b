#include "core/data_dir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "config/app_config.h"

namespace orven {

std::filesystem::path local_app_data_dir()
{
    // A relative XDG_DATA_HOME is invalid by the base-directory rules.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
        else
            return {};
    }
    return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path resolve_data_dir()
{
    auto base = local_app_data_dir();
    if (base.empty())
        return std::filesystem::path(".") / "orven_data";
    return base / std::string(config::identifier) / "orven_data";
}

} // namespace orven
