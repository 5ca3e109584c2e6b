/*
 * Writes messages to standard error and to a log file that is rotated by size. log_line does both,
 * but its file half returns early until init_shell_log has published the path, so earlier messages
 * reach standard error alone. One mutex covers the size check, the rename and the append, so
 * threads cannot rotate the file under each other. The file is opened afresh for every line, so
 * the first line after a rename creates a new log.
 */
#include "core/shell_log.h"
#include "core/data_dir.h"
#include "core/fd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orven {
namespace {

std::once_flag g_path_once;
std::filesystem::path g_log_path;
// Stored with release after g_log_path is written and loaded with acquire, so a thread that reads
// true also sees the finished path and needs no lock for it.
std::atomic<bool> g_path_set { false };
std::mutex g_shell_log_lock;
std::atomic<UnixClock> g_clock { nullptr };

constexpr off_t rotate_above = 1'000'000;

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

long long unix_seconds_now()
{
    // A clock before 1970 counts as 0.
    long long s = 0;
    if (auto clock = g_clock.load())
        s = clock();
    else
        s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : s;
}

void set_shell_log_clock_for_tests(UnixClock clock) { g_clock = clock; }

void log_line(std::string_view message)
{
    std::string line(message);
    line.push_back('\n');
    // One write keeps the message and its line feed together on stderr.
    write_all(STDERR_FILENO, line);
    append_shell_log(message);
}

void append_shell_log(std::string_view message)
{
    if (!g_path_set.load(std::memory_order_acquire))
        return;
    const auto& path = g_log_path;

    std::lock_guard lock(g_shell_log_lock);
    struct stat st {};
    // The size is tested before the append, so a file of exactly 1,000,000 bytes still takes
    // another line and is rotated on the next call. The rename replaces an earlier shell.prev.log.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > rotate_above) {
        auto prev = path.parent_path() / "shell.prev.log";
        if (::rename(path.c_str(), prev.c_str()) != 0) {
            // Emptying the log in place keeps it below the limit all the same.
            Fd emptied(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        }
    }
    std::string line = "[" + std::to_string(unix_seconds_now()) + "] ";
    line.append(message);
    line.push_back('\n');
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        return;
    write_all(fd.get(), line);
}

void init_shell_log(const std::filesystem::path& data_dir)
{
    (void)create_data_dir(data_dir);
    std::call_once(g_path_once, [&] {
        g_log_path = data_dir / "shell.log";
        g_path_set.store(true, std::memory_order_release);
    });
}

} // namespace orven
