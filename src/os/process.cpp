/*
 * Starts child processes and keeps a record of each until its exit status is known. Process::spawn
 * prepares strings and descriptors first, then forks, and the child sets up signals, session or
 * group, streams and folder before execve. A close-on-exec pipe tells the parent how that went:
 * end of file means execve succeeded, a ChildFailure carries the errno. The resulting record
 * signals and waits through a pidfd, and its mutex makes reaping and signalling exclude each
 * other. The child registry is told of a child right after the fork and again when it is reaped or
 * its record is dropped.
 */
#include "os/process.h"
#include "core/fd.h"

#include "os/detail/child_registry.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
int sys_pidfd_open(pid_t pid) { return (int)::syscall(SYS_pidfd_open, pid, 0); }
int sys_pidfd_send_signal(int pidfd, int signal) { return (int)::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

} // namespace

namespace orven::os {

Environment current_environment()
{
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        // Entries without a name or without '=' are left out. Only the first '=' splits, so
        // "A=b=c" becomes A with the value "b=c"; of two entries with the same name, emplace keeps
        // the first.
        if (eq == std::string_view::npos || eq == 0)
            continue;
        env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

static bool is_executable_file(const std::string& path)
{
    struct stat st {};
    // Folders usually carry the execute bit too, so access alone would accept them; the S_ISREG
    // test rules them out.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> find_executable(const std::string& name, const std::optional<std::string>& path_variable)
{
    if (name.empty())
        return fail_errno(ENOENT);
    if (name.find('/') != std::string::npos)
        return name;
    std::string search;
    if (path_variable)
        search = *path_variable;
    else if (const char* env_path = ::getenv("PATH"))
        search = env_path;
    else
        search = "/usr/local/bin:/usr/bin:/bin";
    // Remembers a candidate that exists but cannot be run. The search goes on, and EACCES is
    // reported instead of ENOENT only if no later entry has a usable file.
    bool denied = false;
    size_t start = 0;
    // The comparison is <= so that an empty last entry still counts: in "/usr/bin:" the second
    // round starts at 9, the size, finds an empty entry and searches the current folder.
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos)
            end = search.size();
        std::string dir = search.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
        if (::access(candidate.c_str(), F_OK) == 0)
            denied = true;
        start = end + 1;
    }
    return fail_errno(denied ? EACCES : ENOENT);
}

// What the child reports through the exec pipe when it cannot start.
namespace {

// Written in one piece by child_fail and read in one piece by fork_and_exec; it is far below
// PIPE_BUF, so the pipe does not split it.
struct ChildFailure {
    int err;
};

// Everything the forked child touches is prepared before the fork: between
// fork and exec only async-signal-safe calls are allowed in a threaded process.
struct Prepared {
    std::string path;
    std::vector<std::string> argv_storage;
    std::vector<std::string> env_storage;
    // argv and envp point into the two storage vectors, so these must not change once the pointers
    // are taken, and a copy of this struct would still point into the original's strings.
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string cwd;
    bool has_cwd = false;
    int stdio_fd[3] = { -1, -1, -1 }; // -1: inherit; otherwise the descriptor to dup
    Fd null_fd;
};

[[noreturn]] void child_fail(int pipe_fd, int err)
{
    // _exit rather than exit, so that the exit handlers and unflushed stdio buffers copied from
    // the parent do not run or get written a second time.
    ChildFailure failure { err };
    ssize_t ignored = ::write(pipe_fd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork and exec.
[[noreturn]] void child_main(const Prepared& p, const SpawnOptions& o, pid_t parent, int pipe_fd)
{
    // A shell started with closed standard streams may have been handed 0..2
    // for the exec pipe; move it above them before the streams are placed.
    if (pipe_fd < 3) {
        // The old descriptor needs no close: it is either overwritten by dup2 below or closed by
        // execve, being close-on-exec.
        int moved = ::fcntl(pipe_fd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            ::_exit(127);
        pipe_fd = moved;
    }

    // The shell may block or ignore signals; a child starts with the defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // execve resets caught signals by itself but keeps ignored ones ignored, hence the explicit
    // reset. The calls for SIGKILL and SIGSTOP fail, which does no harm as these cannot be changed
    // anyway.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);

    // setsid already makes the child leader of a new group, so new_process_group has nothing to
    // add here, and die_with_parent is disregarded.
    if (o.breakaway) {
        if (::setsid() < 0)
            child_fail(pipe_fd, errno);
    } else {
        if (o.new_process_group && ::setpgid(0, 0) < 0)
            child_fail(pipe_fd, errno);
        if (o.die_with_parent) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0)
                child_fail(pipe_fd, errno);
            // The shell may have gone before the death signal was armed.
            if (::getppid() != parent)
                ::_exit(127);
        }
    }

    // Move the stream sources out of the way of 0..2 first, so that placing one
    // never overwrites another.
    int sources[3];
    // With input taken from 1 and output from 0, a direct dup2(1, 0) would destroy the source of
    // the output. Copies at 3 or above avoid that, and they also keep dup2 from being called with
    // two equal numbers, which would leave close-on-exec set.
    for (int i = 0; i < 3; ++i) {
        sources[i] = -1;
        if (p.stdio_fd[i] >= 0) {
            sources[i] = ::fcntl(p.stdio_fd[i], F_DUPFD_CLOEXEC, 3);
            if (sources[i] < 0)
                child_fail(pipe_fd, errno);
        }
    }
    // dup2 clears close-on-exec on the new descriptor, so 0..2 survive execve while the copies do
    // not.
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0 && ::dup2(sources[i], i) < 0)
            child_fail(pipe_fd, errno);
    }
    // Every descriptor but 0..2 and the exec pipe (close-on-exec) goes.
    if (pipe_fd > 3)
        ::close_range(3, pipe_fd - 1, 0);
    // With the pipe at 5, the first call closes 3 and 4 and this one everything from 6 up. Where
    // the kernel has no close_range, the loop below closes them one at a time up to the descriptor
    // limit.
    if (::close_range(pipe_fd + 1, ~0U, 0) < 0) {
        struct rlimit lim {};
        int max = (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) ? (int)lim.rlim_cur : 65536;
        for (int fd = 3; fd < max; ++fd)
            if (fd != pipe_fd)
                ::close(fd);
    }

    if (p.has_cwd && ::chdir(p.cwd.c_str()) < 0)
        child_fail(pipe_fd, errno);
    ::execve(p.path.c_str(), p.argv.data(), p.envp.data());
    // Reached only when execve failed, since on success it does not return.
    child_fail(pipe_fd, errno);
}

// A result of -1 means that the child keeps the shell's stream; spawn refuses negative descriptors
// of kind Fd beforehand, so the two cannot be confused.
int stdio_source(const Stdio& s, int null_fd)
{
    switch (s.kind) {
    case Stdio::Kind::Null:
        return null_fd;
    case Stdio::Kind::Fd:
        return s.fd;
    case Stdio::Kind::Inherit:
        return -1;
    }
    return -1;
}

// Either pid and pidfd are both valid and the caller takes over the pidfd, or both are -1 and err
// says why.
struct SpawnResult {
    pid_t pid = -1;
    int pidfd = -1;
    int err = 0;
};

// Forks and execs; reports the child's pid and pidfd, or the errno of the
// step that failed (in the shell or in the child).
SpawnResult fork_and_exec(const Prepared& p, const SpawnOptions& o)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) < 0)
        return { -1, -1, errno };
    Fd report_read(pipe_fds[0]), report_write(pipe_fds[1]);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return { -1, -1, errno };
    if (pid == 0) {
        report_read.reset();
        child_main(p, o, parent, report_write.get());
    }
    // The parent's write end must be closed before the read below, or that read would never see
    // end of file after a successful execve.
    report_write.reset();
    // Also set in the parent, so the group exists before anyone signals it.
    if (o.new_process_group && !o.breakaway)
        ::setpgid(pid, pid);
    // The child has not been reaped yet, so its pid cannot have been reused and the pidfd refers
    // to the right process. The errno is saved at once because the read may overwrite it.
    Fd pidfd(sys_pidfd_open(pid));
    int pidfd_err = errno;

    ChildFailure failure {};
    ssize_t n;
    do {
        n = ::read(report_read.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    report_read.reset();
    if (n == (ssize_t)sizeof failure) {
        // The failed child is exiting with 127; it is reaped here because no record will exist to
        // do it later.
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return { -1, -1, failure.err };
    }
    if (!pidfd) {
        // Without a pidfd the record could not keep its promises; end the child.
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return { -1, -1, pidfd_err };
    }
    return { pid, pidfd.release(), 0 };
}

} // namespace

// Held through a pointer so that the mutex stays in place when a Process is moved. The status is
// empty until the child has been reaped and does not change afterwards.
struct Process::State {
    pid_t pid = -1;
    Fd pidfd;
    mutable std::mutex mutex;
    std::optional<ExitStatus> status;
};

Result<Process> Process::spawn(const SpawnOptions& o)
{
    Prepared p;
    auto env = o.environment ? *o.environment : current_environment();
    std::optional<std::string> path_variable;
    // path_variable is left empty, so the lookup uses the shell's PATH even when the child is
    // given an environment with another one.
    p.path = TRY(find_executable(o.executable, path_variable));
    p.argv_storage.push_back(o.executable);
    p.argv_storage.insert(p.argv_storage.end(), o.arguments.begin(), o.arguments.end());
    for (auto& [name, value] : env)
        p.env_storage.push_back(name + "=" + value);
    // Pointers are taken only after the storage is complete, because a growing vector would move
    // its strings.
    for (auto& s : p.argv_storage)
        p.argv.push_back(s.data());
    p.argv.push_back(nullptr);
    for (auto& s : p.env_storage)
        p.envp.push_back(s.data());
    p.envp.push_back(nullptr);
    if (o.working_directory) {
        p.cwd = o.working_directory->string();
        p.has_cwd = true;
    }
    const Stdio* streams[3] = { &o.standard_input, &o.standard_output, &o.standard_error };
    bool needs_null = false;
    for (auto* s : streams) {
        if (s->kind == Stdio::Kind::Null)
            needs_null = true;
        if (s->kind == Stdio::Kind::Fd && s->fd < 0)
            return fail("invalid descriptor for a standard stream");
    }
    if (needs_null) {
        // One read-write descriptor serves all streams of kind Null, input as well as output.
        p.null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!p.null_fd)
            return fail_errno();
    }
    for (int i = 0; i < 3; ++i)
        p.stdio_fd[i] = stdio_source(*streams[i], p.null_fd.get());

    SpawnResult r;
    auto work = [&] {
        r = fork_and_exec(p, o);
        // Registered on the same thread as the fork, before anyone can reap.
        if (r.pid > 0) {
            detail::track_child(r.pid);
            // The child leads its own group here, so its pid is also the group's id.
            if (o.die_with_parent && o.new_process_group && !o.breakaway)
                detail::register_group(r.pid);
        }
    };
    // work refers to locals of this function and r is read right after, so it must have finished
    // when either call returns.
    if (o.die_with_parent && !o.breakaway)
        detail::run_on_spawner_thread(work);
    else
        work();
    p.null_fd.reset();
    if (r.pid < 0)
        return fail_errno(r.err);

    auto state = std::make_unique<State>();
    state->pid = r.pid;
    state->pidfd.reset(r.pidfd);
    return Process(std::move(state));
}

Process::Process(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // Taking the old record into a local lets its destructor release the old child in the
        // usual way; without the self-assignment test this would drop the record being kept.
        Process dropped(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

Process::~Process()
{
    // A moved-from record has no state and nothing to release. A reaped child was already taken
    // off the registry by try_wait.
    if (!m_state)
        return;
    if (!m_state->status)
        detail::release_child(m_state->pid);
}

// Like the other members that use the state, this must not be called on a moved-from record.
pid_t Process::pid() const { return m_state->pid; }
int Process::pidfd() const { return m_state->pidfd.get(); }

std::optional<ExitStatus> Process::exit_status() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

Result<std::optional<ExitStatus>> Process::try_wait()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->status)
        return m_state->status;
    // Zeroed because, with WNOHANG, waitid also returns 0 while the child still runs, and si_pid
    // staying 0 is how that case is recognised.
    siginfo_t info {};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, m_state->pidfd.get(), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return fail_errno();
    if (info.si_pid == 0)
        return std::optional<ExitStatus> {};
    // Otherwise the child was killed by a signal, with or without a core dump, and si_status holds
    // the signal number.
    if (info.si_code == CLD_EXITED)
        m_state->status = ExitStatus::exited(info.si_status);
    else
        m_state->status = ExitStatus::killed_by(info.si_status);
    detail::forget_child(m_state->pid);
    return m_state->status;
}

Result<std::optional<ExitStatus>> Process::wait_for(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a time-out of zero still makes one attempt. The poll
        // below runs without the lock, so another thread can signal the child meanwhile.
        auto status = TRY(try_wait());
        if (status)
            return status;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::optional<ExitStatus> {};
        struct pollfd pfd { m_state->pidfd.get(), POLLIN, 0 };
        // poll takes an int of milliseconds; a longer wait is cut to INT_MAX and the loop
        // continues with what is left.
        int rc = ::poll(&pfd, 1, (int)std::min<long long>(left.count(), INT_MAX));
        if (rc < 0 && errno != EINTR)
            return fail_errno();
    }
}

Result<ExitStatus> Process::wait()
{
    for (;;) {
        auto status = TRY(wait_for(std::chrono::hours(24)));
        if (status)
            return *status;
    }
}

Unit Process::kill(int signal)
{
    // The lock keeps try_wait from reaping the child between the status check and the signal.
    std::lock_guard lock(m_state->mutex);
    if (m_state->status)
        return {};
    if (sys_pidfd_send_signal(m_state->pidfd.get(), signal) < 0) {
        if (errno == ESRCH)
            return {};
        return fail_errno();
    }
    return {};
}

} // namespace orven::os
