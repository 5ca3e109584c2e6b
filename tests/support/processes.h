#pragma once
// Pipes, child processes and waits that tests share.

#include "os/process.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orven::test {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe();
    ~Pipe();
    void close_write();
};

// Everything until end of file.
std::string read_all(int fd);
// One line (without its line feed), or none at end of file or time-out.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

// True when the process is gone or a zombie.
bool is_dead(pid_t pid);
// Polls is_dead until it holds or the time-out passes.
bool wait_dead(pid_t pid, std::chrono::milliseconds timeout);

// The test child (tests/os/os_test_child), started with a mode that reports
// one line first; ended with its whole process tree when the record goes.
struct ReportingChild {
    std::optional<os::Process> process;
    std::string first_line;
    ReportingChild(const std::string& exe, std::vector<std::string> args, os::SpawnOptions options = {});
    ~ReportingChild();
};

} // namespace orven::test
