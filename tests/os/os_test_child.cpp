// A child for the operating-system tests. Modes:
//   exit N          exits with code N
//   env             prints its environment, one entry a line
//   fds             prints its open descriptors, one a line
//   cwd             prints its working folder
//   sleep           waits until killed
//   tree            forks a grandchild that sleeps; prints "grandchild <pid>"
//   spawn-tree      installs the job object, spawns "tree" (dies with this
//                   process, own group) from a thread that then ends, and a
//                   breakaway sleeper; prints "child <pid>" and "breakaway <pid>"
//   stale-group     installs the job object, spawns an own-group sleeper that
//                   dies with this process, and a breakaway sleeper whose group
//                   is announced as if it were an older group of ours with the
//                   same number; prints "own <pid>" and "stranger <pid>"
//   end-guard       installs the job object, spawns an own-group sleeper that dies
//                   with this process, ends the guard as an orderly exit does and
//                   prints "guard <pid> <1 if it still exists, else 0>" and "own <pid>";
//                   then sleeps
//   listen4, listen6  listens on 127.0.0.1 or [::] on a free port, prints it
//   map FILE        maps FILE (executable when it ends in .so, else read-only)
//                   and sleeps
#include "os/detail/child_registry.h"
#include "os/job_object.h"
#include "os/process_table.h"
#include "os/process.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

static void sleep_forever()
{
    for (;;)
        ::pause();
}

// A sleeping copy of this program in a process group of its own, ended with this process.
static auto sleeper_in_own_group(const char* self)
{
    return orven::os::Process::spawn({ .executable = self,
        .arguments = { "sleep" },
        .die_with_parent = true,
        .new_process_group = true });
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "env") {
        for (char** e = environ; *e; ++e)
            std::printf("%s\n", *e);
        return 0;
    }
    if (mode == "fds") {
        DIR* dir = ::opendir("/proc/self/fd");
        int own = ::dirfd(dir);
        while (auto* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            std::printf("%s\n", entry->d_name);
        }
        ::closedir(dir);
        return 0;
    }
    if (mode == "cwd") {
        char buf[4096];
        std::printf("%s\n", ::getcwd(buf, sizeof buf));
        return 0;
    }
    if (mode == "sleep")
        sleep_forever();
    if (mode == "tree") {
        pid_t pid = ::fork();
        if (pid == 0)
            sleep_forever();
        std::printf("grandchild %d\n", pid);
        sleep_forever();
    }
    if (mode == "spawn-tree") {
        if (!orven::os::install_job_object())
            return 2;
        std::optional<orven::os::Process> child;
        std::thread([&] {
            auto r = orven::os::Process::spawn({ .executable = argv[0],
                .arguments = { "tree" },
                .standard_output = orven::os::Stdio::inherit(),
                .die_with_parent = true,
                .new_process_group = true });
            if (r)
                child.emplace(std::move(*r));
        }).join();
        if (!child)
            return 3;
        auto breakaway = orven::os::Process::spawn({ .executable = argv[0], .arguments = { "sleep" }, .breakaway = true });
        if (!breakaway)
            return 4;
        std::printf("child %d\nbreakaway %d\n", child->pid(), breakaway->pid());
        sleep_forever();
    }
    if (mode == "stale-group") {
        if (!orven::os::install_job_object())
            return 2;
        auto own = sleeper_in_own_group(argv[0]);
        auto stranger = orven::os::Process::spawn({ .executable = argv[0], .arguments = { "sleep" }, .breakaway = true });
        if (!own || !stranger)
            return 3;
        auto info = orven::os::process_info(stranger->pid());
        if (!info)
            return 4;
        orven::os::detail::register_group_started_at(stranger->pid(), info->start_ticks + 1);
        std::printf("own %d\nstranger %d\n", own->pid(), stranger->pid());
        sleep_forever();
    }
    if (mode == "end-guard") {
        if (!orven::os::install_job_object())
            return 2;
        auto own = sleeper_in_own_group(argv[0]);
        if (!own)
            return 3;
        pid_t guard = orven::os::job_guard_pid();
        orven::os::end_job_guard(std::chrono::seconds(5));
        bool exists = ::kill(guard, 0) == 0;
        std::printf("guard %d %d\nown %d\n", guard, exists ? 1 : 0, own->pid());
        std::fflush(stdout);
        sleep_forever();
    }
    if (mode == "listen4" || mode == "listen6") {
        bool v6 = mode == "listen6";
        int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage storage {};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) < 0 || ::listen(fd, 4) < 0)
            return 2;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
        int port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port) : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        std::printf("%d\n", port);
        sleep_forever();
    }
    if (mode == "map" && argc > 2) {
        std::string path = argv[2];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 2;
        bool exec = path.size() > 3 && path.ends_with(".so");
        void* addr = ::mmap(nullptr, 4096, PROT_READ | (exec ? PROT_EXEC : 0), MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (addr == MAP_FAILED)
            return 3;
        std::printf("mapped\n");
        sleep_forever();
    }
    return 64;
}
