#pragma once
// The install-directory sweep: ends every process, other than the shell and
// its own helpers, that still runs out of the shell's folders, each with its
// whole process tree, and tells what it did in one report line per process.

#include "os/process_table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orven {

struct SweepTarget {
    std::uint32_t pid = 0;
    std::string label;
    bool operator==(const SweepTarget&) const = default;
};

struct TaskkillOutcome {
    enum class Kind { Killed, AlreadyGone, Failed };
    Kind kind = Kind::Killed;
    std::string error;
    bool operator==(const TaskkillOutcome&) const = default;
};

// The folder of the running shell's executable, as the system reports it (not
// canonicalised further); none when it cannot be read or has no parent.
std::optional<std::filesystem::path> install_dir();

// Ends the processes found under the roots (an executable pass, then a pass
// over executable mappings, merged by pid) and returns one report line per
// process; empty when nothing was found. A root that is not a folder of our
// own (the file-system root, system folders, the home folder, /tmp, or a
// folder above one of them) is refused with a line of its own and not swept.
// Never fails.
std::vector<std::string> sweep_install_dir(const std::vector<std::filesystem::path>& roots);

// Processes the sweep must never end: the shell, its ancestors in the
// snapshot (ending one would take the shell's own session down), and the
// shell's job guard.
std::vector<pid_t> sweep_exempt_pids(const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid);

std::vector<SweepTarget> processes_under_install_dir(
    const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid, const std::vector<std::filesystem::path>& roots);
std::vector<SweepTarget> processes_with_modules_under_install_dir(
    const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid, const std::vector<std::filesystem::path>& roots);

// "{name} (pid {pid}) at {exe}" for the first root holding the executable.
std::optional<SweepTarget> exe_under_dir(
    const os::ProcessInfo& process, pid_t own_pid, const std::vector<std::filesystem::path>& roots);
// "{name} (pid {pid}) has {path} mapped" for the first executable mapping
// (the program or a library) under a root, read from /proc/<pid>/maps.
std::optional<SweepTarget> has_module_under_dir(
    const os::ProcessInfo& process, pid_t own_pid, const std::vector<std::filesystem::path>& roots);
// The executable mappings' paths, in the order of the maps text.
std::vector<std::string> executable_mappings(const std::string& maps_text);

// Whether the path lies in the folder (a folder lies in itself): by canonical
// paths, component by component, when both resolve; else by text, with the
// folder's text ending in a separator so that a sibling that merely shares a
// prefix never matches.
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& folder);
// The path as UTF-8 text (U+FFFD for bytes that are not), made lexically
// normal: repeated and trailing separators and "." parts dropped.
std::string normalize_path_text(const std::filesystem::path& path);

// Whether a folder may be swept at all.
bool is_dedicated_sweep_root(const std::filesystem::path& root);

std::vector<std::string> kill_sweep_targets(const std::vector<SweepTarget>& targets);
std::string sweep_report_line(const std::string& label, const TaskkillOutcome& outcome);

// Ends the process and its descendants (stopped first, then killed).
TaskkillOutcome taskkill_tree(std::uint32_t pid);

} // namespace orven
