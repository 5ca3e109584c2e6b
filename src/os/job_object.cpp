#include "os/job_object.h"
#include "core/fd.h"

#include "os/detail/child_registry.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orven::os {
namespace {

// The guard keeps its groups in a fixed table: it runs between fork and
// nothing else, so it may not allocate.
constexpr int guard_capacity = 4096;

// One message to the guard: a group to kill when the shell ends (pgid > 0),
// or one to forget (pgid < 0). `start_ticks` is the start time of the group's
// leader, so a group number that was freed and handed to a stranger is never
// taken for ours.
struct GuardMessage {
    int32_t pgid;
    uint32_t pad;
    uint64_t start_ticks;
};

bool read_full(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The start time (field 22 of /proc/<pid>/stat) of `pid`, or 0 when there is
// no such process. Only async-signal-safe calls: the guard runs between fork
// and exit of a multi-threaded parent.
uint64_t leader_start_ticks(pid_t pid)
{
    char path[32] = "/proc/";
    char digits[12];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(pid); v > 0 || n == 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    int at = 6;
    while (n > 0)
        path[at++] = digits[--n];
    const char tail[] = "/stat";
    for (size_t i = 0; i < sizeof tail; ++i)
        path[at++] = tail[i];

    static char text[1024];
    ssize_t len;
    {
        Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd)
            return 0;
        len = ::read(fd.get(), text, sizeof text - 1);
    }
    if (len <= 0)
        return 0;
    text[len] = 0;
    char* p = nullptr;
    for (char* q = text; *q; ++q)
        if (*q == ')')
            p = q;
    if (!p)
        return 0;
    // After ")" the state is field 3; the start time is field 22.
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ')
            ++field;
    uint64_t ticks = 0;
    while (*p >= '0' && *p <= '9')
        ticks = ticks * 10 + static_cast<uint64_t>(*p++ - '0');
    return ticks;
}

[[noreturn]] void guard_main(int read_fd)
{
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    for (int sig : { SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU })
        ::sigaction(sig, &ign, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Out of the shell's process group, so a terminal's Ctrl-C that ends the
    // shell leaves the guard to do its work.
    ::setpgid(0, 0);
    if (read_fd > 3)
        ::close_range(3, read_fd - 1, 0);
    ::close_range(read_fd + 1, ~0U, 0);
    ::prctl(PR_SET_NAME, "orven-guard");

    static GuardMessage groups[guard_capacity];
    int count = 0;
    GuardMessage message {};
    while (read_full(read_fd, &message, sizeof message)) {
        if (message.pgid > 0) {
            if (count < guard_capacity)
                groups[count++] = message;
        } else if (message.pgid < 0) {
            for (int i = 0; i < count; ++i) {
                if (groups[i].pgid == -message.pgid) {
                    groups[i] = groups[--count];
                    break;
                }
            }
        }
    }
    // The shell has ended. A group whose number now leads a process that
    // started at another time is a stranger's: its own group ended and the
    // number was reused. A group without a living leader is still ours, since
    // the number cannot be reused while any member is left.
    int live = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t now = leader_start_ticks(groups[i].pgid);
        if (now == 0 || now == groups[i].start_ticks)
            groups[live++] = groups[i];
    }
    // Stop every group first so that none forks again while the others are
    // killed, then kill them.
    for (int i = 0; i < live; ++i)
        ::kill(-groups[i].pgid, SIGSTOP);
    for (int i = 0; i < live; ++i)
        ::kill(-groups[i].pgid, SIGKILL);
    ::_exit(0);
}

// The long-lived thread that forks die-with-parent children and, once the job
// object is installed, collects exit statuses nobody else will collect.
class Registry {
public:
    static Registry& the()
    {
        // Never destroyed: the thread must live exactly as long as the process.
        static Registry* registry = new Registry;
        return *registry;
    }

    void run(const std::function<void()>& work)
    {
        std::unique_lock lock(m_mutex);
        ensure_thread();
        bool done = false;
        m_queue.push_back([&] {
            work();
            std::lock_guard inner(m_mutex);
            done = true;
            m_done.notify_all();
        });
        m_wake.notify_one();
        m_done.wait(lock, [&] { return done; });
    }

    void track(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_tracked.insert(pid);
    }
    void release(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_tracked.erase(pid);
        m_released.insert(pid);
        ensure_thread();
    }
    void forget(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_tracked.erase(pid);
    }

    void register_group(pid_t pgid, std::optional<uint64_t> start_ticks)
    {
        std::lock_guard lock(m_mutex);
        if (!m_guard_fd)
            return;
        m_groups.insert(pgid);
        send(pgid, start_ticks ? *start_ticks : leader_start_ticks(pgid));
    }

    Unit install()
    {
        std::lock_guard lock(m_mutex);
        if (m_installed)
            return {};
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) < 0)
            return fail_errno();
        // A socket pair rather than a pipe: a send to a guard that someone
        // killed must fail with EPIPE, not raise SIGPIPE in the shell.
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) {
            int err = errno;
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            return fail_errno(err);
        }
        Fd guard_end(fds[0]), shell_end(fds[1]);
        pid_t pid = ::fork();
        if (pid < 0) {
            int err = errno;
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            return fail_errno(err);
        }
        if (pid == 0) {
            shell_end.reset();
            guard_main(guard_end.get());
        }
        guard_end.reset();
        m_guard_fd = std::move(shell_end);
        m_guard_pid = pid;
        m_tracked.insert(pid);
        m_installed = true;
        ensure_thread();
        m_wake.notify_one();
        return {};
    }

    bool installed()
    {
        std::lock_guard lock(m_mutex);
        return m_installed;
    }
    pid_t guard_pid()
    {
        std::lock_guard lock(m_mutex);
        return m_guard_pid;
    }

    void end_guard(std::chrono::milliseconds limit)
    {
        pid_t guard = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_guard_fd)
                return;
            // The guard reads the end of its socket as the shell's end.
            m_guard_fd.reset();
            guard = m_guard_pid;
        }
        auto deadline = std::chrono::steady_clock::now() + limit;
        bool reaped = false;
        for (;;) {
            int status;
            pid_t r = ::waitpid(guard, &status, WNOHANG);
            if (r == guard || (r < 0 && errno != EINTR)) {
                reaped = r == guard;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard lock(m_mutex);
        if (reaped) {
            m_tracked.erase(guard);
            m_guard_pid = 0;
        }
    }

private:
    void ensure_thread()
    {
        if (m_started)
            return;
        m_started = true;
        std::thread([this] { loop(); }).detach();
    }

    void send(int32_t pgid, uint64_t start_ticks = 0)
    {
        GuardMessage message { pgid, 0, start_ticks };
        const char* bytes = reinterpret_cast<const char*>(&message);
        size_t left = sizeof message;
        while (left > 0) {
            ssize_t n = ::send(m_guard_fd.get(), bytes, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::seconds(1), [&] { return !m_queue.empty(); });
            while (!m_queue.empty()) {
                auto work = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                work();
                lock.lock();
            }
            reap_orphans();
        }
    }

    // Our children are: records alive (tracked, left alone), records dropped
    // before the child ended (released), and orphans of our children that the
    // subreaper brought to us (found through a registered group). Children of
    // other code in the shell, such as the web view's helpers, are left to
    // their owners.
    void reap_orphans()
    {
        for (auto& child : children_of_self()) {
            if (m_tracked.contains(child))
                continue;
            bool ours = m_released.contains(child);
            if (!ours) {
                pid_t pgid = ::getpgid(child);
                ours = pgid > 0 && m_groups.contains(pgid);
            }
            if (!ours)
                continue;
            int status;
            if (::waitpid(child, &status, WNOHANG) == child)
                m_released.erase(child);
        }
        // A group with no member left may have its number reused; the guard
        // must not kill a stranger's group later.
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            if (::kill(-*it, 0) < 0 && errno == ESRCH) {
                send(-*it);
                it = m_groups.erase(it);
            } else {
                ++it;
            }
        }
    }

    static std::set<pid_t> children_of_self()
    {
        std::set<pid_t> children;
        std::error_code ec;
        for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream in(task.path() / "children");
            pid_t pid;
            while (in >> pid)
                children.insert(pid);
        }
        return children;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_queue;
    bool m_started = false;
    bool m_installed = false;
    Fd m_guard_fd;   // held for the life of the shell: the guard watches it
    pid_t m_guard_pid = 0;
    std::set<pid_t> m_tracked;
    std::set<pid_t> m_released;
    std::set<pid_t> m_groups;
};

} // namespace

Unit install_job_object() { return Registry::the().install(); }
bool job_object_installed() { return Registry::the().installed(); }
pid_t job_guard_pid() { return Registry::the().guard_pid(); }
void end_job_guard(std::chrono::milliseconds limit) { Registry::the().end_guard(limit); }

namespace detail {

void run_on_spawner_thread(const std::function<void()>& work) { Registry::the().run(work); }
void track_child(pid_t pid) { Registry::the().track(pid); }
void release_child(pid_t pid) { Registry::the().release(pid); }
void forget_child(pid_t pid) { Registry::the().forget(pid); }
void register_group(pid_t pgid) { Registry::the().register_group(pgid, std::nullopt); }
void register_group_started_at(pid_t pgid, std::uint64_t ticks) { Registry::the().register_group(pgid, ticks); }

} // namespace detail
} // namespace orven::os
