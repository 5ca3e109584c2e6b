/*
 * Finds processes that run from the given install folders or have code from them mapped, kills
 * each with its tree, and returns one report line per target or refused folder. sweep_install_dir
 * first drops folders too widely shared to sweep, then runs two passes, one by executable path and
 * one by mapped files, and merges their targets by pid. Both passes leave out the calling process,
 * its ancestors and the job guard. The path helpers compare whole components or text ending in a
 * separator, so a folder does not match a sibling whose name merely starts the same.
 */
#include "lifecycle/install_sweep.h"
#include "os/read_file.h"

#include "core/text_util.h"
#include "os/job_object.h"
#include "os/kill_tree.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orven {
namespace {

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<fs::path> canonical_or_none(const fs::path& path)
{
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return resolved;
}

// Here /opt/tool holds /opt/tool/bin and also itself, but not /opt/toolbox.
bool components_start_with(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// HOME wins when set and not empty, then the password entry; an empty path means neither gave one.
fs::path home_folder()
{
    if (const char* home = ::getenv("HOME"); home && *home)
        return home;
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool is_exempt(pid_t pid, const std::vector<pid_t>& exempt)
{
    return std::find(exempt.begin(), exempt.end(), pid) != exempt.end();
}

} // namespace

std::optional<fs::path> install_dir()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // A parent equal to the path itself would mean the root directory, which is no install folder.
    if (ec || !exe.has_parent_path() || exe.parent_path() == exe)
        return std::nullopt;
    return exe.parent_path();
}

std::string normalize_path_text(const fs::path& path)
{
    auto text = path_text(path.lexically_normal());
    // Drops the separator that lexically_normal keeps, so /opt/x/../tool/ becomes /opt/tool, while
    // a lone / stays.
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

bool path_is_under(const fs::path& path, const fs::path& folder)
{
    // Canonical paths see through symbolic links but need both paths to exist. When that test does
    // not succeed, the text is compared, which still works for a file already deleted. Either test
    // is enough.
    auto canonical_path = canonical_or_none(path);
    auto canonical_folder = canonical_or_none(folder);
    if (canonical_path && canonical_folder && components_start_with(*canonical_path, *canonical_folder))
        return true;
    auto path_text = normalize_path_text(path);
    auto folder_text = normalize_path_text(folder);
    if (!folder_text.ends_with('/'))
        folder_text += '/';
    return path_text.size() >= folder_text.size() && path_text.starts_with(folder_text);
}

bool is_dedicated_sweep_root(const fs::path& root)
{
    if (root.empty())
        return false;
    auto resolved = canonical_or_none(root).value_or(fs::path(normalize_path_text(root)));
    std::vector<fs::path> shared { "/usr", "/usr/bin", "/opt", "/tmp" };
    if (auto home = home_folder(); !home.empty())
        shared.push_back(canonical_or_none(home).value_or(home));
    // The root itself, or a folder above one of these, holds far more than us.
    for (auto& folder : shared) {
        // The order of the arguments matters: a root is refused when a shared folder equals it or
        // lies below it. So / and /opt are refused, while /opt/tool passes.
        if (components_start_with(folder.lexically_normal(), resolved))
            return false;
    }
    return true;
}

std::vector<pid_t> sweep_exempt_pids(const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid)
{
    std::vector<pid_t> exempt { own_pid };
    std::map<pid_t, pid_t> parent;
    for (auto& p : snapshot)
        parent[p.pid] = p.ppid;
    // Climbs the parent links: 500 with parent 400, whose parent is 1, whose parent is 0, exempts
    // 500, 400 and 1. Killing an ancestor's tree would take this process down too. A pid already
    // listed ends the climb, so a loop in the snapshot cannot run forever.
    for (pid_t at = own_pid; parent.contains(at);) {
        at = parent[at];
        if (at <= 0 || is_exempt(at, exempt))
            break;
        exempt.push_back(at);
    }
    if (pid_t guard = os::job_guard_pid(); guard > 0)
        exempt.push_back(guard);
    return exempt;
}

std::optional<SweepTarget> exe_under_dir(const os::ProcessInfo& process, pid_t own_pid, const std::vector<fs::path>& roots)
{
    // No known executable path means no match here; the pass over mapped files may still catch the
    // process.
    if (process.pid == own_pid || !process.exe)
        return std::nullopt;
    for (auto& root : roots) {
        if (path_is_under(*process.exe, root)) {
            std::ostringstream label;
            label << utf8_lossy(process.name) << " (pid " << process.pid << ") at " << path_text(*process.exe);
            return SweepTarget { (std::uint32_t)process.pid, label.str() };
        }
    }
    return std::nullopt;
}

std::vector<std::string> executable_mappings(const std::string& maps_text)
{
    std::vector<std::string> paths;
    std::istringstream lines(maps_text);
    std::string line;
    while (std::getline(lines, line)) {
        // address perms offset dev inode [path]; the path may hold blanks.
        std::istringstream fields(line);
        std::string address, perms, offset, dev, inode;
        if (!(fields >> address >> perms >> offset >> dev >> inode))
            continue;
        // perms reads like r-xp, with the execute flag third; mappings without it are skipped.
        if (perms.size() < 3 || perms[2] != 'x')
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        // Drops anonymous memory and pseudo entries such as [vdso].
        if (!path.starts_with('/'))
            continue;
        constexpr std::string_view deleted = " (deleted)";
        // The kernel adds this suffix once the mapped file is unlinked. With it cut off, the path
        // can still match a root by text.
        if (path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        // Removes repeats that stand next to each other; the set in has_module_under_dir handles
        // the rest.
        if (paths.empty() || paths.back() != path)
            paths.push_back(path);
    }
    return paths;
}

std::optional<SweepTarget> has_module_under_dir(const os::ProcessInfo& process, pid_t own_pid, const std::vector<fs::path>& roots)
{
    if (process.pid == own_pid)
        return std::nullopt;
    // A process whose maps cannot be read (gone, or not ours to inspect) is
    // left out of this pass.
    auto maps = os::read_whole_file("/proc/" + std::to_string(process.pid) + "/maps");
    if (!maps)
        return std::nullopt;
    std::set<std::string> seen;
    for (auto& module : executable_mappings(*maps)) {
        // Each path is tested once, since path_is_under goes to the file system.
        if (!seen.insert(module).second)
            continue;
        for (auto& root : roots) {
            if (path_is_under(module, root)) {
                std::ostringstream label;
                label << utf8_lossy(process.name) << " (pid " << process.pid << ") has " << utf8_lossy(module) << " mapped";
                return SweepTarget { (std::uint32_t)process.pid, label.str() };
            }
        }
    }
    return std::nullopt;
}

namespace {

// One pass of the sweep: every process that is not exempt and that `match`
// names as a target.
template<class Match>
std::vector<SweepTarget> sweep_pass(
    const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid, const std::vector<fs::path>& roots, Match match)
{
    auto exempt = sweep_exempt_pids(snapshot, own_pid);
    std::vector<SweepTarget> targets;
    for (auto& process : snapshot) {
        if (is_exempt(process.pid, exempt))
            continue;
        if (auto target = match(process, own_pid, roots))
            targets.push_back(std::move(*target));
    }
    return targets;
}

} // namespace

std::vector<SweepTarget> processes_under_install_dir(
    const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid, const std::vector<fs::path>& roots)
{
    return sweep_pass(snapshot, own_pid, roots, exe_under_dir);
}

std::vector<SweepTarget> processes_with_modules_under_install_dir(
    const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid, const std::vector<fs::path>& roots)
{
    return sweep_pass(snapshot, own_pid, roots, has_module_under_dir);
}

// Folds the result of the tree kill into the report's own type; error text is kept for a failure
// alone.
TaskkillOutcome taskkill_tree(std::uint32_t pid)
{
    auto outcome = os::kill_tree((pid_t)pid);
    switch (outcome.kind) {
    case os::KillTreeOutcome::Kind::Killed:
        return { TaskkillOutcome::Kind::Killed, {} };
    case os::KillTreeOutcome::Kind::AlreadyGone:
        return { TaskkillOutcome::Kind::AlreadyGone, {} };
    case os::KillTreeOutcome::Kind::Failed:
        break;
    }
    return { TaskkillOutcome::Kind::Failed, outcome.error };
}

std::string sweep_report_line(const std::string& label, const TaskkillOutcome& outcome)
{
    switch (outcome.kind) {
    case TaskkillOutcome::Kind::Killed:
        return label;
    case TaskkillOutcome::Kind::AlreadyGone:
        return label + " - already gone (taken down with an earlier tree)";
    case TaskkillOutcome::Kind::Failed:
        break;
    }
    return label + " - KILL FAILED: " + outcome.error;
}

std::vector<std::string> kill_sweep_targets(const std::vector<SweepTarget>& targets)
{
    std::vector<std::string> lines;
    // Targets are killed in order, so one that is a child of an earlier target may be gone by its
    // turn, and its line then says so.
    for (auto& target : targets)
        lines.push_back(sweep_report_line(target.label, taskkill_tree(target.pid)));
    return lines;
}

std::vector<std::string> sweep_install_dir(const std::vector<fs::path>& roots)
{
    std::vector<std::string> lines;
    std::vector<fs::path> accepted;
    for (auto& root : roots) {
        // A refused root still gets a report line, and the other roots are swept.
        if (is_dedicated_sweep_root(root))
            accepted.push_back(root);
        else
            lines.push_back(path_text(root) + " - not swept (not a dedicated install folder)");
    }
    if (accepted.empty())
        return lines;
    pid_t own = ::getpid();
    auto targets = processes_under_install_dir(os::process_table(), own, accepted);
    // Takes a fresh process table, so a process that started during the first pass can still be
    // found.
    auto module_targets = processes_with_modules_under_install_dir(os::process_table(), own, accepted);
    for (auto& target : module_targets) {
        // A process found by both passes keeps the label with its executable path and is killed
        // once.
        bool known = std::any_of(targets.begin(), targets.end(), [&](auto& t) { return t.pid == target.pid; });
        if (!known)
            targets.push_back(std::move(target));
    }
    auto killed = kill_sweep_targets(targets);
    lines.insert(lines.end(), killed.begin(), killed.end());
    return lines;
}

} // namespace orven
