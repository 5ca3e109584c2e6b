// The update helper: applies a verified update package after the shell has
// exited. It unpacks the package into a new folder beside the install
// folder, swaps the two in one step, and starts the new shell. When anything
// fails it leaves (or puts back) the old tree and starts the old shell, so
// that an update never leaves the user without a working app.
//
//   orven-update-helper --wait-pid <shell pid> [--wait-start <its start ticks>]
//                       --package <file> --install-dir <dir>
//                       --shell <file name of the shell> --log <log file>

#include <cerrno>
#include "core/fd.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tar_extract.h"

namespace fs = std::filesystem;

namespace {

std::FILE* g_log = nullptr;

void log(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    if (g_log) {
        std::fprintf(g_log, "[%lld] %s\n", static_cast<long long>(std::time(nullptr)), message.c_str());
        std::fflush(g_log);
    }
}

// Clock ticks since boot at which the process started (field 22 of its
// stat file); 0 when it cannot be read.
unsigned long long start_ticks(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The name may hold blanks and parentheses; the fields follow the last ')'.
    char* p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    unsigned long long ticks = 0;
    int field = 2;
    for (char* tok = std::strtok(p + 1, " "); tok; tok = std::strtok(nullptr, " ")) {
        if (++field == 22) {
            ticks = std::strtoull(tok, nullptr, 10);
            break;
        }
    }
    return ticks;
}

// Waits until the process has ended; false when it still runs after the
// time-out. With `expected_start`, a process under that pid that started at
// another time is not the shell: the shell has already gone.
bool wait_for_exit(pid_t pid, unsigned long long expected_start, std::chrono::seconds timeout)
{
    orven::Fd fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!fd)
        return errno == ESRCH;
    // The descriptor pins the process, so the start time read now is its own.
    if (expected_start != 0 && start_ticks(pid) != expected_start)
        return true;
    pollfd p { fd.get(), POLLIN, 0 };
    int rc;
    do
        rc = poll(&p, 1, static_cast<int>(std::chrono::milliseconds(timeout).count()));
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Starts the shell detached from the helper; false when it could not be
// executed.
bool start_shell(const fs::path& shell)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return false;
    orven::Fd report_read(pipefd[0]), report_write(pipefd[1]);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The grandchild runs the shell, so that it is nobody's child here.
        setsid();
        pid_t inner = fork();
        if (inner != 0)
            _exit(inner < 0 ? 1 : 0);
        report_read.reset();
        if (chdir(shell.parent_path().c_str()) != 0) { }
        // Only the copy on standard input may reach the shell.
        orven::Fd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
        dup2(null_fd.get(), 0);
        execl(shell.c_str(), shell.c_str(), nullptr);
        int err = errno;
        if (write(report_write.get(), &err, sizeof err) < 0) { }
        _exit(127);
    }
    report_write.reset();
    waitpid(pid, nullptr, 0);
    int err = 0;
    ssize_t n;
    do
        n = read(report_read.get(), &err, sizeof err);
    while (n < 0 && errno == EINTR);
    report_read.reset();
    if (n > 0) {
        log("could not start " + shell.string() + ": " + std::strerror(err));
        return false;
    }
    return true;
}

bool exchange(const fs::path& a, const fs::path& b)
{
    return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void remove_tree(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        log("could not remove " + path.string() + ": " + ec.message());
}

// The staging folder the shell made for the package, and nothing else.
void remove_staging(const fs::path& package)
{
    auto staging = package.parent_path();
    if (staging.filename().string().starts_with("update-staging-"))
        remove_tree(staging);
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    for (const char* key : { "--wait-pid", "--package", "--install-dir", "--shell" }) {
        if (!args.contains(key)) {
            std::fprintf(stderr, "usage: orven-update-helper --wait-pid PID --package FILE --install-dir DIR --shell NAME [--log FILE]\n");
            return 2;
        }
    }
    if (args.contains("--log"))
        g_log = std::fopen(args["--log"].c_str(), "a");

    pid_t shell_pid = static_cast<pid_t>(std::atol(args["--wait-pid"].c_str()));
    fs::path package = args["--package"];
    std::string shell_name = args["--shell"];
    std::error_code ec;
    fs::path install = fs::canonical(args["--install-dir"], ec);
    if (ec || shell_name.empty() || shell_name.find('/') != std::string::npos) {
        log("update helper: bad install folder or shell name");
        return 2;
    }
    fs::path old_shell = install / shell_name;

    unsigned long long shell_start = args.contains("--wait-start") ? std::strtoull(args["--wait-start"].c_str(), nullptr, 10) : 0;
    if (!wait_for_exit(shell_pid, shell_start, std::chrono::seconds(120))) {
        log("update helper: the shell (pid " + std::to_string(shell_pid) + ") did not exit; the update was not applied");
        remove_staging(package);
        return 1;
    }

    // Anything that fails from here on leaves the old tree and starts it.
    auto give_up = [&](const std::string& why, const fs::path& leftover) {
        log("update helper: " + why + "; keeping the installed version");
        if (!leftover.empty())
            remove_tree(leftover);
        remove_staging(package);
        start_shell(old_shell);
        return 1;
    };

    std::string pattern = (install.parent_path() / ("." + install.filename().string() + ".new-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return give_up(std::string("could not create the new folder: ") + std::strerror(errno), {});
    fs::path fresh = pattern;

    if (auto refused = orven::update_helper::extract_archive(package, fresh); !refused.empty())
        return give_up("the package was refused: " + refused, fresh);
    struct stat st;
    fs::path new_shell = fresh / shell_name;
    if (lstat(new_shell.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return give_up("the package holds no shell named " + shell_name, fresh);
    struct stat old_st;
    if (stat(install.c_str(), &old_st) == 0)
        chmod(fresh.c_str(), old_st.st_mode & 07777);

    // One step: the install folder's name now holds the new tree, and the
    // new folder's name the old one.
    if (!exchange(fresh, install))
        return give_up(std::string("could not swap the folders: ") + std::strerror(errno), fresh);
    log("update helper: new tree in place at " + install.string());

    if (!start_shell(old_shell)) {
        if (!exchange(fresh, install)) {
            log("update helper: could not put the old tree back (" + std::string(std::strerror(errno)) + "); it is kept at "
                + fresh.string());
            return 1;
        }
        return give_up("the new shell did not start; the old tree is back", fresh);
    }
    remove_tree(fresh);
    remove_staging(package);
    log("update helper: update applied");
    return 0;
}
