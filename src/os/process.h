#pragma once
// Child processes: spawning with a declared inheritance (arguments, environment,
// working folder, standard streams; every other descriptor is closed), and the
// child record that keeps a pidfd and the exit status once reaped.

#include "core/result.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orven::os {

// A full environment: name -> value. The child sees exactly these entries.
using Environment = std::map<std::string, std::string>;

// The shell's own environment as it is right now.
Environment current_environment();

// Where one of the child's standard streams goes.
struct Stdio {
    enum class Kind { Null, Inherit, Fd };
    Kind kind = Kind::Null;
    int fd = -1;

    static Stdio null() { return { Kind::Null, -1 }; }
    static Stdio inherit() { return { Kind::Inherit, -1 }; }
    // The child gets a duplicate of fd; the caller keeps (and closes) its own.
    static Stdio to_fd(int fd) { return { Kind::Fd, fd }; }
};

struct SpawnOptions {
    // A path, or a bare name looked up in the shell's PATH.
    std::string executable;
    // The arguments after the program name; argv[0] is the executable as given.
    std::vector<std::string> arguments;
    // The child's whole environment; none means a copy of the shell's own.
    std::optional<Environment> environment;
    // None keeps the shell's working folder.
    std::optional<std::filesystem::path> working_directory;
    Stdio standard_input = Stdio::null();
    Stdio standard_output = Stdio::null();
    Stdio standard_error = Stdio::null();
    // The child is killed (SIGKILL) when the shell ends, however it ends. Such
    // children are forked from one long-lived thread, because the kernel sends
    // the death signal when the creating thread ends, not the process.
    bool die_with_parent = false;
    // The child leaves the shell's session (setsid) and gets no death signal:
    // it outlives the shell and nothing of the shell's ends it.
    bool breakaway = false;
    // The child leads a new process group. Together with die_with_parent and an
    // installed job object, the whole group is killed when the shell ends, so
    // the child's own descendants go too.
    bool new_process_group = false;
};

// How a child ended: an exit code, or the number of the signal that killed it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return code && *code == 0; }
    static ExitStatus exited(int code) { return { code, std::nullopt }; }
    static ExitStatus killed_by(int signal) { return { std::nullopt, signal }; }
    bool operator==(const ExitStatus&) const = default;
};

// The record of one child. Moving it moves the record; destroying it closes
// the pidfd and never ends the process. All members may be called from several
// threads at once.
class Process {
public:
    static Result<Process> spawn(const SpawnOptions& options);

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    pid_t pid() const;
    // A pidfd for the child (readable once it has ended); owned by the record.
    int pidfd() const;

    // The status if the child has ended (reaping it once), else none.
    Result<std::optional<ExitStatus>> try_wait();
    // Waits up to the time-out; none when the child still runs afterwards.
    Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
    // Waits as long as it takes.
    Result<ExitStatus> wait();
    // The status cached by an earlier wait, without looking at the process.
    std::optional<ExitStatus> exit_status() const;

    // Sends a signal through the pidfd. A child that has already ended (reaped
    // or not) is never signalled and the call succeeds: the pid may belong to
    // someone else by now.
    Unit kill(int signal = SIGKILL);

    struct State;

private:
    explicit Process(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Resolves a bare program name through the PATH entries given (the shell's
// PATH when none); a name with a slash is returned as it is when it exists.
Result<std::string> find_executable(const std::string& name, const std::optional<std::string>& path_variable = std::nullopt);

} // namespace orven::os
