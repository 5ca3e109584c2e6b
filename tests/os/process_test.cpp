/*
 * Tests the whole life of a spawned process: how it starts, what it inherits, how its end is
 * reported, and what happens to it when its record or its parent goes away. Simple cases spawn the
 * test child directly or through run_child, which collects its output. The job-object cases need a
 * parent that can be killed, so they start a helper that spawns further processes and reports
 * their pids over a pipe, one line each, read by read_report.
 */
#include "os/process.h"
#include "support/processes.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace orven::os;
using namespace orven::test;
using namespace std::chrono_literals;

namespace {

const std::string child_exe = OS_TEST_CHILD;

// Runs the test child with a mode and returns what it wrote to stdout.
std::string run_child(std::vector<std::string> args, SpawnOptions options = {})
{
    Pipe out;
    // Program, arguments and standard output are set here whatever the caller passed; other
    // options, such as the environment, are kept.
    options.executable = child_exe;
    options.arguments = std::move(args);
    options.standard_output = Stdio::to_fd(out.write);
    auto child = Process::spawn(options);
    EXPECT_TRUE(child) << child.error().message;
    // While this process holds a write end open, the read below would never reach the end of the
    // stream.
    out.close_write();
    // Read before waiting: a child whose output fills the pipe blocks until someone reads, so
    // waiting first could hang both sides.
    std::string text = read_all(out.read);
    if (child) {
        EXPECT_EQ(child->wait(), ExitStatus::exited(0));
    }
    return text;
}

// One line a helper child reports: "<what> <pid>", then anything it adds (left in `rest`).
struct Report {
    std::string what;
    pid_t pid = 0;
    // Stands just after the pid once the report is parsed, so for "guard 12 0" the caller can
    // still extract the 0.
    std::istringstream rest;
};

// The next report on `fd`, or nothing once the helper stops reporting.
std::optional<Report> read_report(int fd)
{
    // The limit lets a helper that falls silent fail the test instead of hanging it.
    auto line = read_line(fd, 10s);
    if (!line)
        return std::nullopt;
    Report report;
    report.rest.str(*line);
    report.rest >> report.what >> report.pid;
    return report;
}

} // namespace

TEST(Process, ExitCodesComeBack)
{
    // 255 is the largest code that fits in the eight bits a parent gets to see.
    for (int code : { 0, 3, 255 }) {
        auto child = Process::spawn({ .executable = child_exe, .arguments = { "exit", std::to_string(code) } });
        ASSERT_TRUE(child) << child.error().message;
        EXPECT_EQ(child->wait(), ExitStatus::exited(code));
        EXPECT_EQ(child->exit_status(), ExitStatus::exited(code));
    }
}

TEST(Process, ChildSeesOnlyTheEnvironmentItWasGiven)
{
    std::string text = run_child({ "env" }, { .environment = Environment { { "A", "1" }, { "B", "two words" } } });
    EXPECT_EQ(text, "A=1\nB=two words\n");
}

TEST(Process, NoDescriptorLeaksIntoTheChild)
{
    // A descriptor without close-on-exec, as careless code elsewhere may leave.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    std::string text = run_child({ "fds" });
    ::close(leaky);
    // The child leaves out the descriptor it uses to read the folder. The pipe appears only as 1,
    // so its original number must be closed in the child as well as the leaky one.
    EXPECT_EQ(text, "0\n1\n2\n");
}

TEST(Process, StandardStreamsAndWorkingFolder)
{
    TempDir dir;
    // stdin is /dev/null by default; stdout goes to the file; stderr discarded.
    std::string log = dir.path().string() + "/out.log";
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto child = Process::spawn({ .executable = child_exe,
        .arguments = { "cwd" },
        .working_directory = dir.path().string(),
        .standard_output = Stdio::to_fd(fd) });
    ::close(fd);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, dir.path().string());
}

TEST(Process, StartFailuresComeBackWithTheSystemText)
{
    TempDir dir;
    std::string not_executable = dir.path().string() + "/plain";
    // A file made this way has no execute permission, which is what leads to EACCES below.
    std::ofstream(not_executable) << "data";
    struct Case {
        SpawnOptions options;
        int err;
    } cases[] = {
        { { .executable = dir.path().string() + "/missing" }, ENOENT },
        { { .executable = not_executable }, EACCES },
        { { .executable = "orven-no-such-program-anywhere" }, ENOENT },
        { { .executable = child_exe, .working_directory = dir.path().string() + "/nowhere" }, ENOENT },
    };
    for (auto& c : cases) {
        // The error has to come from spawn itself, not from a child that starts and then exits. A
        // missing working folder gives the same ENOENT as a missing program.
        auto child = Process::spawn(c.options);
        ASSERT_FALSE(child) << c.options.executable;
        EXPECT_EQ(child.error().code, c.err) << c.options.executable;
        EXPECT_NE(child.error().message.find("(os error " + std::to_string(c.err) + ")"), std::string::npos)
            << child.error().message;
    }
}

TEST(Process, BareNameIsFoundOnThePath)
{
    auto child = Process::spawn({ .executable = "sh", .arguments = { "-c", "exit 7" } });
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait(), ExitStatus::exited(7));
}

TEST(Process, WaitWithTimeOutKillAndSignalStatus)
{
    // With die_with_parent the sleeper does not outlive a test program that stops before reaching
    // the kill.
    auto child = Process::spawn({ .executable = child_exe, .arguments = { "sleep" }, .die_with_parent = true });
    ASSERT_TRUE(child);
    auto early = child->wait_for(50ms);
    // Two layers are checked: the outer result says the wait itself worked, and the empty inner
    // value says the child was still running after 50 ms.
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);
    EXPECT_TRUE(child->try_wait().value() == std::nullopt);
    ASSERT_TRUE(child->kill(SIGTERM));
    auto status = child->wait_for(5s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ(**status, ExitStatus::killed_by(SIGTERM));
    // Once reaped, the pid is never signalled again and the status stays.
    EXPECT_TRUE(child->kill(SIGKILL));
    EXPECT_EQ(child->exit_status(), ExitStatus::killed_by(SIGTERM));
}

TEST(Process, DroppingTheRecordLeavesTheChildRunning)
{
    pid_t pid;
    {
        auto child = Process::spawn({ .executable = child_exe, .arguments = { "sleep" } });
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    // Gives a signal sent when the record was destroyed time to take effect, so that the check
    // cannot pass too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(is_dead(pid));
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(wait_dead(pid, 5s));
}

TEST(Process, KilledShellTakesChildAndGrandchildButNotBreakaway)
{
    Pipe out;
    auto helper = Process::spawn({ .executable = child_exe,
        .arguments = { "spawn-tree" },
        .standard_output = Stdio::to_fd(out.write) });
    ASSERT_TRUE(helper) << helper.error().message;
    out.close_write();
    pid_t child = 0, grandchild = 0, breakaway = 0;
    // The lines come from two writers, the helper and its child, which inherits the same pipe, so
    // their order is not fixed. The loop goes on until all three pids are known, in whatever order
    // they arrive.
    while (!child || !grandchild || !breakaway) {
        auto r = read_report(out.read);
        ASSERT_TRUE(r) << "helper stopped reporting";
        (r->what == "child" ? child : r->what == "grandchild" ? grandchild : breakaway) = r->pid;
    }
    // The child outlived the thread that asked for it.
    EXPECT_FALSE(is_dead(child));
    EXPECT_FALSE(is_dead(grandchild));

    // SIGKILL leaves the helper no chance to clean up, so whatever ends its descendants must work
    // without its help.
    ASSERT_TRUE(helper->kill(SIGKILL));
    ASSERT_TRUE(helper->wait());
    EXPECT_TRUE(wait_dead(child, 1s));
    EXPECT_TRUE(wait_dead(grandchild, 1s));
    // The others are dead by now; the extra wait would expose a breakaway process that was merely
    // ended later.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(is_dead(breakaway));
    ::kill(breakaway, SIGKILL);
    ::kill(child, SIGKILL);
    ::kill(grandchild, SIGKILL);
}

TEST(Process, KilledShellSparesAGroupNumberThatNowBelongsToAStranger)
{
    Pipe out;
    // The helper registers the stranger's pid as a group whose start is one tick later than the
    // real one, for instance 5001 for a process started at 5000. The number matches but the start
    // does not, and that mismatch must spare it.
    auto helper = Process::spawn({ .executable = child_exe,
        .arguments = { "stale-group" },
        .standard_output = Stdio::to_fd(out.write) });
    ASSERT_TRUE(helper) << helper.error().message;
    out.close_write();
    pid_t own = 0, stranger = 0;
    while (!own || !stranger) {
        auto r = read_report(out.read);
        ASSERT_TRUE(r) << "helper stopped reporting";
        (r->what == "own" ? own : stranger) = r->pid;
    }
    ASSERT_TRUE(helper->kill(SIGKILL));
    ASSERT_TRUE(helper->wait());
    EXPECT_TRUE(wait_dead(own, 1s));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(is_dead(stranger));
    ::kill(stranger, SIGKILL);
    ::kill(own, SIGKILL);
}

TEST(Process, AnOrderlyExitEndsTheGuardBeforeTheShellAndItsGroupsWithIt)
{
    Pipe out;
    auto helper = Process::spawn({ .executable = child_exe,
        .arguments = { "end-guard" },
        .standard_output = Stdio::to_fd(out.write) });
    ASSERT_TRUE(helper) << helper.error().message;
    out.close_write();
    pid_t guard = 0, own = 0;
    // Starts at -1 so that a flag that was never read cannot pass for the 0 expected below.
    int guard_exists = -1;
    // Zero means not yet reported. A negative pid would also end the loop, which is why the
    // guard's sign is checked afterwards.
    while (!guard || !own) {
        auto r = read_report(out.read);
        ASSERT_TRUE(r) << "helper stopped reporting";
        if (r->what == "guard")
            r->rest >> guard_exists;
        (r->what == "guard" ? guard : own) = r->pid;
    }
    // Gone and reaped while the shell still runs: nothing of it is left for the shell's end.
    EXPECT_GT(guard, 0);
    // The helper probes with signal 0, which still succeeds on a zombie, so a 0 here shows that
    // the guard was reaped and not just ended.
    EXPECT_EQ(guard_exists, 0);
    // The group the shell had not stopped went with the guard, not with the shell.
    EXPECT_TRUE(wait_dead(own, 1s));
    ASSERT_TRUE(helper->kill(SIGKILL));
    ASSERT_TRUE(helper->wait());
    ::kill(own, SIGKILL);
}

TEST(Process, AChildWhoseRecordWasDroppedIsReapedOnceItEnds)
{
    pid_t pid;
    {
        auto child = Process::spawn({ .executable = child_exe, .arguments = { "exit", "0" } });
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    // Not even a zombie stays behind.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // A zombie keeps its folder under /proc until it is reaped, so the folder's disappearance is
    // the proof. Calling waitpid here would reap the child itself and defeat the test; hence the
    // polling, for at most 5 seconds.
    while (std::filesystem::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}
