#include "update/package_install.h"
#include "core/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/updater.h"
#include "core/data_dir.h"
#include "core/shell_log.h"
#include "os/process.h"
#include "os/process_table.h"

namespace orven::update {

namespace fs = std::filesystem;

namespace {

Unit write_all(int fd, std::span<const std::uint8_t> bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_errno();
        }
        off += static_cast<size_t>(n);
    }
    return {};
}

// A staging folder only this user can enter, made fresh so that nothing
// another process prepared can stand in for it.
Result<fs::path> make_staging_dir(const fs::path& data_dir)
{
    if (auto ec = create_data_dir(data_dir))
        return fail_errno(ec.value());
    std::string pattern = (data_dir / "update-staging-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return fail_errno();
    return fs::path(pattern);
}

} // namespace

fs::path update_helper_path(const fs::path& install_dir) { return install_dir / config::updater_helper_name; }

Unit install_package(std::span<const std::uint8_t> bytes, const PackageInstall& where)
{
    auto helper = update_helper_path(where.install_dir);
    if (access(helper.c_str(), X_OK) != 0)
        return fail("the update helper is missing from the install folder: " + helper.string());

    auto staging = TRY(make_staging_dir(where.data_dir));
    auto package = staging / "package.tar";
    Fd fd(open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fail_errno();
    auto written = write_all(fd.get(), bytes);
    if (written && fsync(fd.get()) != 0)
        written = fail_errno();
    if (auto closed = fd.close(); written && !closed)
        written = closed;
    if (!written) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        return written;
    }

    pid_t shell_pid = where.shell_pid ? where.shell_pid : getpid();
    // With its start time the helper can tell the shell from a later process
    // that happens to get the same pid.
    auto shell = os::process_info(shell_pid);
    std::string shell_start = std::to_string(shell ? shell->start_ticks : 0);
    // The helper leaves the shell's session and outlives it: it must still be
    // running when the shell has gone.
    auto spawned = os::Process::spawn({
        .executable = helper.string(),
        .arguments = { "--wait-pid", std::to_string(shell_pid), "--wait-start", shell_start, "--package", package.string(),
            "--install-dir",
            where.install_dir.string(), "--shell", where.shell_name, "--log",
            (where.data_dir / "update_helper.log").string() },
        .breakaway = true,
    });
    if (!spawned) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        return fail("could not start the update helper: " + spawned.error().message);
    }
    log_line("[ORVEN] update staged in " + staging.string() + "; the helper applies it once the shell has exited");
    if (where.exit_shell)
        where.exit_shell();
    return {};
}

} // namespace orven::update
