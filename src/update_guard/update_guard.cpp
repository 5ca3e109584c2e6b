/*
 * Builds one report on whether an update may go ahead and writes the same text to two logs.
 * run_update_guard gathers lines in a fixed order: the sweep, then the stat of the probe files,
 * then the holder query on those that exist. report.clear starts false and is set in a single
 * branch, after a query that succeeded and listed no holder, so a failure or an unknown result
 * leaves it false. The clock, sweep and query come in through GuardEnvironment, which lets a
 * caller replace the system ones.
 */
#include "update_guard/update_guard.h"
#include "core/fd.h"

#include <algorithm>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/updater.h"
#include "core/data_dir.h"
#include "lifecycle/install_sweep.h"
#include "core/shell_log.h"
#include "core/result.h"

namespace orven::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_prefix = "[ORVEN] updater guard: ";

// The holder query, in the order its calls must come; the session is ended
// whenever it was started.
std::expected<std::vector<os::FileHolder>, std::string> query_holders(
    os::FileHolderQuery& query, const std::vector<fs::path>& files)
{
    // A session that failed to start is not ended: this return comes before the end_session call
    // below.
    if (int rc = query.start_session(); rc != 0)
        return std::unexpected("RmStartSession failed: " + std::to_string(rc));
    // The calls sit in a lambda so that its early returns all lead to end_session; a plain return
    // from the function here would leave the session open.
    auto result = [&]() -> std::expected<std::vector<os::FileHolder>, std::string> {
        if (int rc = query.register_resources(files); rc != 0)
            return std::unexpected("RmRegisterResources failed: " + std::to_string(rc));
        std::size_t needed = 0;
        std::vector<os::FileHolder> holders;
        // With a capacity of 0 this call asks for the count. A result of 0 means there is nothing
        // to list, while more_data means that needed now says how much room the second call must
        // offer.
        int rc = query.get_list(0, needed, holders);
        if (rc == 0)
            return std::vector<os::FileHolder> {};
        if (rc != os::FileHolderQuery::more_data)
            return std::unexpected("RmGetList failed: " + std::to_string(rc));
        // Kept apart because the next call receives needed by reference and may change it, and the
        // trim below has to know the room that was offered.
        std::size_t capacity = needed;
        holders.clear();
        // A holder that turned up since the first call makes this one fail
        // too; there is deliberately no third attempt.
        rc = query.get_list(capacity, needed, holders);
        if (rc != 0)
            return std::unexpected("RmGetList failed: " + std::to_string(rc));
        // Keeps the smallest of the three counts: with room for 3 and 3 entries returned, but
        // needed now 2, two holders remain. The minimum includes the current size, so resize
        // cannot add blank entries.
        holders.resize(std::min({ holders.size(), needed, capacity }));
        return holders;
    }();
    query.end_session();
    return result;
}

Unit create_dirs(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail_errno(ec.value());
    return {};
}

Unit append_block(const fs::path& path, const std::string& block)
{
    TRY(create_dirs(path.parent_path()));
    // O_APPEND keeps the blocks of earlier runs. The mode 0600 takes effect when the file is
    // created; an existing file keeps its own.
    Fd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return fail_errno();
    size_t off = 0;
    // write may take less than it was given, so the loop goes on from off: if 60 of 100 bytes went
    // out, the next call offers the other 40. EINTR means nothing was written, and the same range
    // is tried again.
    while (off < block.size()) {
        ssize_t n = write(fd.get(), block.data() + off, block.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_errno();
        }
        off += static_cast<size_t>(n);
    }
    // The result of close is passed on, because some file systems report a failed write no earlier
    // than here.
    return fd.close();
}

} // namespace

GuardEnvironment GuardEnvironment::from_system()
{
    GuardEnvironment env;
    env.install_dir = orven::install_dir();
    env.data_dir = resolve_data_dir();
    for (auto probe : config::update_guard_probes)
        env.probes.emplace_back(probe);
    env.sweep = [](const std::vector<fs::path>& roots) { return sweep_install_dir(roots); };
    env.make_query = [] { return os::make_file_holder_query(); };
    env.unix_seconds = [] { return unix_seconds_now(); };
    return env;
}

UpdateGuardReport run_update_guard() { return run_update_guard(GuardEnvironment::from_system()); }

UpdateGuardReport run_update_guard(const GuardEnvironment& env)
{
    UpdateGuardReport report;
    // Without an install directory nothing is swept or queried. This return also skips the block
    // for update_blockers.log, so the message is found in the shell log and in the report, with
    // clear still false.
    if (!env.install_dir) {
        log_line(std::string(log_prefix) + "could not resolve the install dir");
        report.lines = { "could not resolve the install dir" };
        return report;
    }
    const fs::path& dir = *env.install_dir;
    auto& lines = report.lines;
    lines.push_back("install dir: " + dir.string());

    // The sweep comes before the query, so the holders listed later are those left after it.
    auto swept = env.sweep({ dir, env.data_dir });
    if (swept.empty()) {
        lines.push_back("no processes were running out of the install/data dirs");
    } else {
        lines.push_back("terminated " + std::to_string(swept.size()) + " process tree(s):");
        for (const auto& text : swept)
            lines.push_back("  - " + text);
    }

    // The probe paths keep their forward slashes after the install directory.
    std::vector<fs::path> probes, existing;
    for (const auto& probe : env.probes) {
        fs::path path = dir.string() + "/" + probe;
        probes.push_back(path);
        struct stat st;
        // Any stat failure counts as missing, and so does a link whose target is gone. One
        // existing probe is enough for the query to run, on that one alone.
        if (stat(path.c_str(), &st) == 0)
            existing.push_back(path);
    }

    if (existing.empty()) {
        lines.push_back("!! none of the " + std::to_string(probes.size())
            + " probe path(s) exist under the install dir, so the Restart Manager query never ran");
        for (const auto& path : probes)
            lines.push_back("  - missing probe: " + path.string());
        lines.push_back("!! The holder list is UNKNOWN, not empty. Either this is not a real install directory, or the "
                        "probe list is wrong for this platform. See issue #1150.");
    } else {
        auto query = env.make_query();
        auto holders = query_holders(*query, existing);
        if (!holders) {
            lines.push_back("!! Restart Manager query FAILED: " + holders.error());
            lines.push_back("!! The holder list above is UNKNOWN, not empty, this query did not run. Do NOT conclude "
                            "that nothing held the files. See issue #369.");
        } else if (!holders->empty()) {
            lines.push_back("Restart Manager: " + std::to_string(holders->size())
                + " process(es) STILL hold the probe files, this is #329:");
            for (const auto& holder : *holders)
                lines.push_back("  - " + holder.name + " (pid " + std::to_string(holder.pid) + ")");
        } else {
            lines.push_back("Restart Manager: queried " + std::to_string(existing.size())
                + " probe file(s), nothing holds them, install should proceed");
            report.clear = true;
        }
    }

    for (const auto& line : lines)
        log_line(std::string(log_prefix) + line);

    // A clock before 1970 is written as 0, so -5 gives "=== update 0 ===".
    std::string block = "=== update " + std::to_string(std::max(0LL, env.unix_seconds())) + " ===\n";
    for (const auto& line : lines)
        block += line + "\n";
    fs::path log_path = env.data_dir / "update_blockers.log";
    // A failed write is noted in the shell log and changes neither the report nor clear.
    if (auto written = append_block(log_path, block); !written)
        log_line(std::string(log_prefix) + "could not write " + log_path.string() + ": " + written.error().message);
    return report;
}

} // namespace orven::update
