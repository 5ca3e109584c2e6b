#pragma once
// The process table, read from /proc.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orven::os {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    // The kernel's state letter: 'R', 'S', 'D', 'T', 'Z' (ended, not yet reaped), ...
    char state = '?';
    // The executable's file name when the executable link can be read, else
    // the kernel's short name (completed from the command line when the
    // kernel cut it short).
    std::string name;
    // Absent when the link cannot be read (another user's process, a kernel
    // thread). A deleted executable is given by the path it was started from.
    std::optional<std::filesystem::path> exe;
    // The command line, the program first; empty for kernel threads.
    std::vector<std::string> cmdline;
    std::optional<std::filesystem::path> cwd;
    // Whole seconds since 1970-01-01 UTC.
    std::int64_t start_time = 0;
    // Clock ticks since boot: with the pid, identifies one process for good.
    std::uint64_t start_ticks = 0;
};

// Every process that is still there when it is read, in ascending pid order.
std::vector<ProcessInfo> process_table();

// One process, or none when it is gone.
std::optional<ProcessInfo> process_info(pid_t pid);

// The descendants of a process (not the process itself), parents before their
// children, found by parent links in the given table.
std::vector<pid_t> descendants(pid_t root, const std::vector<ProcessInfo>& table);
std::vector<pid_t> descendants(pid_t root);

// Parsing helpers, exposed for tests: the fields of /proc/<pid>/stat that the
// table uses, and a NUL-separated command line.
struct StatFields {
    std::string comm;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    std::uint64_t start_ticks = 0;
};
std::optional<StatFields> parse_stat(const std::string& text);
std::vector<std::string> parse_cmdline(const std::string& text);

} // namespace orven::os
