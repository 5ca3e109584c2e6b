/*
 * Builds a picture of the running processes from the text files and links under /proc.
 * process_info reads one process, turning its stat line and command line into fields through the
 * two parsers; process_table does this for each numeric entry, and descendants walks the parent
 * links of such a table. The files are read one after another while processes come and go, so a
 * table is not a snapshot of a single instant. Only an unreadable or malformed stat drops a
 * process; its other details may be missing.
 */
#include "os/process_table.h"
#include "os/read_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace orven::os {
namespace {

std::optional<std::string> read_link(const std::string& path)
{
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // readlink cuts a long target without an error, so a completely filled buffer may hold half a
    // path and is treated as unreadable.
    if (n < 0 || (size_t)n >= buf.size())
        return std::nullopt;
    buf.resize(n);
    return buf;
}

std::int64_t boot_time()
{
    // Read once and kept for the life of the program. If the line is missing it is 0, and start
    // times then count from boot instead of 1970.
    static const std::int64_t btime = [] {
        auto text = read_whole_file("/proc/stat").value_or("");
        auto at = text.find("\nbtime ");
        return at == std::string::npos ? std::int64_t(0) : std::atoll(text.c_str() + at + 7);
    }();
    return btime;
}

std::optional<pid_t> parse_pid(const char* text)
{
    pid_t pid = 0;
    auto end = text + std::char_traits<char>::length(text);
    auto [p, ec] = std::from_chars(text, end, pid);
    // Requiring p == end refuses names that merely begin with digits.
    if (ec != std::errc() || p != end || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace

std::optional<StatFields> parse_stat(const std::string& text)
{
    // The name sits in parentheses and may itself hold ") ", so the fields
    // start after the last closing parenthesis.
    auto open = text.find('(');
    // For "7 (a) b) S 1 7 ..." the first '(' and the last ')' give the name "a) b", and the fields
    // then begin at S.
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    StatFields f;
    f.comm = text.substr(open + 1, close - open - 1);
    std::vector<std::string_view> fields;
    std::string_view rest(text);
    // Skips the parenthesis and the space after it; min keeps a text that ends at the parenthesis
    // within bounds, and the field count then refuses it.
    rest.remove_prefix(std::min(close + 2, text.size()));
    while (!rest.empty()) {
        auto space = rest.find(' ');
        fields.push_back(rest.substr(0, space));
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    // fields[0] is field 3 (state); start time is field 22.
    if (fields.size() < 20 || fields[0].empty())
        return std::nullopt;
    f.state = fields[0][0];
    auto num = [&](size_t field, auto& out) {
        // Fields go by their number in the stat line, while the list starts at field 3: field 22
        // is fields[19], which is why at least 20 entries are required.
        auto s = fields[field - 3];
        return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc();
    };
    if (!num(4, f.ppid) || !num(5, f.pgrp) || !num(22, f.start_ticks))
        return std::nullopt;
    return f;
}

std::vector<std::string> parse_cmdline(const std::string& text)
{
    std::vector<std::string> args;
    size_t start = 0;
    // "ls\0-l\0" gives "ls" and "-l": the closing NUL adds no empty argument, while an empty
    // argument between two others is kept.
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::optional<ProcessInfo> process_info(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    auto stat_text = read_whole_file(base + "/stat");
    if (!stat_text)
        return std::nullopt;
    auto stat = parse_stat(*stat_text);
    if (!stat)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.ppid = stat->ppid;
    info.pgrp = stat->pgrp;
    info.state = stat->state;
    info.start_ticks = stat->start_ticks;
    static const long ticks = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    // Whole seconds only: at 100 ticks a second, 12345 ticks add 123 to the boot time.
    info.start_time = boot_time() + std::int64_t(stat->start_ticks / ticks);
    info.cmdline = parse_cmdline(read_whole_file(base + "/cmdline").value_or(""));
    if (auto exe = read_link(base + "/exe")) {
        constexpr std::string_view deleted = " (deleted)";
        // The kernel appends this mark to the link once the file is removed: "/opt/app (deleted)"
        // becomes "/opt/app".
        if (exe->ends_with(deleted))
            exe->resize(exe->size() - deleted.size());
        info.exe = *exe;
    }
    if (auto cwd = read_link(base + "/cwd"))
        info.cwd = *cwd;
    info.name = stat->comm;
    if (info.exe && !info.exe->filename().empty()) {
        info.name = info.exe->filename().string();
    } else if (stat->comm.size() == 15 && !info.cmdline.empty()) {
        // The kernel keeps 15 bytes of the name; the command line has it whole.
        auto first = std::filesystem::path(info.cmdline.front()).filename().string();
        // A process can rewrite its command line, so the longer name is used only if it begins
        // with the 15 bytes the kernel kept.
        if (first.starts_with(stat->comm))
            info.name = first;
    }
    return info;
}

std::vector<ProcessInfo> process_table()
{
    std::vector<ProcessInfo> table;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return table;
    std::vector<pid_t> pids;
    while (auto* entry = ::readdir(dir)) {
        if (auto pid = parse_pid(entry->d_name))
            pids.push_back(*pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        // A process that ended after the folder was listed gives no info and is left out.
        if (auto info = process_info(pid))
            table.push_back(std::move(*info));
    }
    return table;
}

std::vector<pid_t> descendants(pid_t root, const std::vector<ProcessInfo>& table)
{
    std::multimap<pid_t, pid_t> children;
    for (auto& p : table)
        children.emplace(p.ppid, p.pid);
    std::vector<pid_t> out;
    // The root counts as seen from the start, so it is not among its own descendants. Since the
    // table is read over time, reused pids could link in a circle; this set makes the walk end
    // even then.
    std::set<pid_t> seen { root };
    std::deque<pid_t> queue { root };
    while (!queue.empty()) {
        pid_t parent = queue.front();
        queue.pop_front();
        // Taking parents from the front of the queue goes level by level, which puts each parent
        // before its children in the result.
        auto [begin, end] = children.equal_range(parent);
        for (auto it = begin; it != end; ++it) {
            if (!seen.insert(it->second).second)
                continue;
            out.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return out;
}

std::vector<pid_t> descendants(pid_t root) { return descendants(root, process_table()); }

} // namespace orven::os
