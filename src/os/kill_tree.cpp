#include "os/kill_tree.h"
#include "core/fd.h"

#include "os/process_table.h"
#include "core/result.h"

#include <csignal>
#include <chrono>
#include <map>
#include <poll.h>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

namespace orven::os {
namespace {

int pidfd_open(pid_t pid) { return (int)::syscall(SYS_pidfd_open, pid, 0); }
int pidfd_signal(int fd, int sig) { return (int)::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0); }

struct Target {
    Fd fd;
    bool zombie = false;
};

// Opens a pidfd and confirms it refers to the process the table saw.
std::optional<Target> open_target(pid_t pid, std::uint64_t start_ticks)
{
    Fd fd(pidfd_open(pid));
    if (!fd)
        return std::nullopt;
    auto info = process_info(pid);
    if (!info || info->start_ticks != start_ticks)
        return std::nullopt;
    return Target { std::move(fd), false };
}

} // namespace

KillTreeOutcome kill_tree(pid_t root)
{
    if (root <= 0 || root == ::getpid())
        return KillTreeOutcome::failed(Error::from_errno(EINVAL).message);
    Fd root_fd(pidfd_open(root));
    if (!root_fd) {
        if (errno == ESRCH)
            return KillTreeOutcome::already_gone();
        return KillTreeOutcome::failed(Error::from_errno().message);
    }
    auto root_info = process_info(root);
    // A zombie has already ended; its children, if any, were reparented.
    if (!root_info || root_info->state == 'Z' || root_info->state == 'X')
        return KillTreeOutcome::already_gone();

    int root_pidfd = root_fd.get();
    std::map<pid_t, Fd> targets;
    targets.emplace(root, std::move(root_fd));
    std::string first_error;
    auto note = [&](int err) {
        if (err != ESRCH && first_error.empty())
            first_error = Error::from_errno(err).message;
    };

    // Stop the root, then stop descendants round by round until a fresh look
    // at the table finds no new one: stopped processes cannot fork any more.
    if (pidfd_signal(root_pidfd, SIGSTOP) < 0) {
        int err = errno;
        if (err == ESRCH)
            return KillTreeOutcome::already_gone();
        note(err);
    }
    pid_t self = ::getpid();
    for (int round = 0; round < 16; ++round) {
        auto table = process_table();
        bool found_new = false;
        for (pid_t pid : descendants(root, table)) {
            if (pid == self || targets.contains(pid))
                continue;
            std::uint64_t ticks = 0;
            for (auto& p : table)
                if (p.pid == pid)
                    ticks = p.start_ticks;
            auto target = open_target(pid, ticks);
            if (!target)
                continue;
            int target_fd = target->fd.get();
            targets.emplace(pid, std::move(target->fd));
            found_new = true;
            if (pidfd_signal(target_fd, SIGSTOP) < 0)
                note(errno);
        }
        if (!found_new)
            break;
    }
    bool root_gone = false;
    std::vector<pollfd> dying;
    for (auto& [pid, fd] : targets) {
        if (pidfd_signal(fd.get(), SIGKILL) < 0) {
            if (pid == root && errno == ESRCH)
                root_gone = true;
            note(errno);
        }
        dying.push_back({ fd.get(), POLLIN, 0 });
    }
    // Like the tool it replaces, return once the tree is really gone, so that
    // a later target of the same tree reads as gone and its files and ports
    // are free. A pidfd turns readable when its process has ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!dying.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (::poll(dying.data(), dying.size(), (int)left.count()) < 0 && errno != EINTR)
            break;
        std::erase_if(dying, [](const pollfd& p) { return p.revents != 0; });
    }
    if (!first_error.empty())
        return KillTreeOutcome::failed(first_error);
    if (root_gone)
        return KillTreeOutcome::already_gone();
    return KillTreeOutcome::killed();
}

} // namespace orven::os
