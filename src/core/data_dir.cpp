/*
 * Works out where the data folder lies and creates it with private access. The base comes from the
 * environment first and the password database second; when both fail, the result is relative to
 * the working directory. Creation takes the path it is given and returns an empty error code on
 * success.
 */
#include "core/data_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/app_config.h"
#include "core/fd.h"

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

std::error_code create_data_dir(const std::filesystem::path& dir)
{
    std::error_code ec;
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec)
        return ec;
    // The mode is set at creation, so a new folder is never open to others, even briefly.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return { errno, std::system_category() };
    // EEXIST also covers a plain file, which O_DIRECTORY rejects here; the descriptor ties the
    // owner check and the mode change to one folder.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return { errno, std::system_category() };
    // A folder another account owns is left as it is: its owner chose.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        ec = { errno, std::system_category() };
    return ec;
}

} // namespace orven
