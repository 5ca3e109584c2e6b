/*
 * Starts test children, reads what they report through pipes and tells when they have ended.
 * ReportingChild ties these together: it spawns with standard output on a pipe, waits for the
 * first line and ends the process tree on destruction. Waits with a time-out work against a fixed
 * deadline, so repeated wake-ups don't lengthen them.
 */
#include "processes.h"

#include "os/kill_tree.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace orven::test {

using namespace orven::os;

Pipe::Pipe()
{
    int fds[2];
    // O_CLOEXEC keeps unrelated children from inheriting the write end, which would hold off end
    // of file for the reader. If the call fails, both ends stay -1.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        read = fds[0];
        write = fds[1];
    }
}

Pipe::~Pipe()
{
    if (read >= 0)
        ::close(read);
    close_write();
}

void Pipe::close_write()
{
    if (write >= 0)
        ::close(write);
    // Makes a second call, such as the destructor's, do nothing; the number may belong to another
    // descriptor by then.
    write = -1;
}

std::string read_all(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    // Ends only when all copies of the write end are closed, so call close_write() first when
    // reading one's own pipe.
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also keeps a negative time from reaching poll, which would then wait without limit.
        if (left.count() <= 0)
            return std::nullopt;
        struct pollfd pfd { fd, POLLIN, 0 };
        if (::poll(&pfd, 1, (int)left.count()) <= 0)
            continue;
        char c;
        // Reads single bytes so that whatever follows the line feed stays in the pipe for the next
        // reader. At end of file an unfinished line is dropped.
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

bool is_dead(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content.empty())
        return true;
    // The process name stands in parentheses and may itself contain them, so the last one counts:
    // in "42 (a) b) Z 1" it is at index 8, and the state letter Z at index 10.
    auto close = content.rfind(')');
    return close == std::string::npos || (close + 2 < content.size() && content[close + 2] == 'Z');
}

bool wait_dead(pid_t pid, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (is_dead(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look after the deadline, so even a zero time-out checks once.
    return is_dead(pid);
}

ReportingChild::~ReportingChild()
{
    // Modes such as "tree" fork children of their own; ending only the child
    // would leave them running after the test. A child the test already
    // reaped is left alone: its pid may belong to someone else by now.
    if (process && !process->exit_status()) {
        (void)kill_tree(process->pid());
        (void)process->kill(SIGKILL);
        (void)process->wait();
    }
}

ReportingChild::ReportingChild(const std::string& exe, std::vector<std::string> args, SpawnOptions options)
{
    Pipe out;
    options.executable = exe;
    options.arguments = std::move(args);
    options.standard_output = Stdio::to_fd(out.write);
    auto spawned = Process::spawn(options);
    if (!spawned)
        return;
    process.emplace(std::move(*spawned));
    // With the parent's copy closed, a child that exits without reporting gives end of file at
    // once instead of using up the ten seconds. first_line is then empty, as it is when the spawn
    // failed, but process is set.
    out.close_write();
    first_line = read_line(out.read, std::chrono::seconds(10)).value_or("");
}

} // namespace orven::test
