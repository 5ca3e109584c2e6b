/*
 * Checks the code that finds and ends processes running from an install folder, from its separate
 * helpers up to a real sweep. The early tests feed path pairs, a hand-made process snapshot and a
 * memory map listing to the helpers. The last test starts real children from a temporary tree,
 * sweeps it, and compares both the report lines and which children are still alive. A child that
 * reports prints one line when it is set up, and the test reads that line before it sweeps.
 * Liveness is read from /proc, so the tests need Linux.
 */
#include "lifecycle/install_sweep.h"
#include "os/process.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace orven;
using orven::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string child_exe = OS_TEST_CHILD;

// A missing stat file reads as an empty string and counts as dead. A zombie counts as dead too: a
// killed child keeps its /proc entry until its parent waits for it, and ~Child does that only at
// the end of the test.
bool is_dead(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The process name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to look for. The state letter is two characters on: in "7 (a) S 1" the ')' is at
    // index 4 and the S at 6.
    auto close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat[close + 2] == 'Z';
}

// A child of the test, started with a mode that prints one line first.
struct Child {
    // Stays empty when the pipe or the spawn failed. pid() does not check it, so a test first
    // asserts on this field or on a line that only a started child can have printed.
    std::optional<os::Process> process;
    std::string line;
    Child(const fs::path& exe, std::vector<std::string> args, bool reports = true)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // The child gets the write end as its output. The parent's own copy is closed right after,
        // as otherwise the read below would not see the end of the stream when a child exits
        // without a newline.
        auto spawned = os::Process::spawn({ .executable = exe, .arguments = std::move(args), .standard_output = os::Stdio::to_fd(fds[1]) });
        ::close(fds[1]);
        if (spawned) {
            process.emplace(std::move(*spawned));
        }
        if (spawned && reports) {
            // The 5000 ms limit holds for each byte, not for the whole line. A time-out or an
            // early exit of the child leaves the line short, and the test's check on its text then
            // fails.
            pollfd pfd { fds[0], POLLIN, 0 };
            char c;
            while (::poll(&pfd, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
                line += c;
        }
        ::close(fds[0]);
    }
    // The sweep may have killed the process already, so both results are ignored. The wait is
    // still needed to reap it.
    ~Child()
    {
        if (process) {
            (void)process->kill(SIGKILL);
            (void)process->wait();
        }
    }
    pid_t pid() const { return process->pid(); }
};

void write_file(const fs::path& path, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, '\x90');
}

} // namespace

TEST(InstallSweep, PathIsUnder)
{
    TempDir dir;
    auto inst = dir.path() / "inst";
    write_file(inst / "bin" / "x", 1);
    write_file(dir.path() / "inst-tools" / "x", 1);
    fs::create_directory_symlink(inst, dir.path() / "link");
    // A folder counts as under itself, a sibling that only shares the prefix does not, and a link
    // is followed to its target. Paths that do not exist are still compared, with doubled slashes
    // and "." dropped and upper and lower case kept apart.
    struct Case {
        fs::path path, folder;
        bool under;
    } cases[] = {
        { inst / "bin" / "x", inst, true },
        { inst, inst, true },
        { dir.path() / "inst-tools" / "x", inst, false },
        { dir.path() / "link" / "bin" / "x", inst, true },
        { "/no/such/shell//backend/./x", "/no/such/shell/", true },
        { "/no/such/shelltools/x", "/no/such/shell", false },
        { "/no/such/Shell/x", "/no/such/shell", false },
    };
    for (auto& c : cases)
        EXPECT_EQ(path_is_under(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

TEST(InstallSweep, OnlyDedicatedFoldersAreSwept)
{
    TempDir dir;
    const char* home = ::getenv("HOME");
    // "/tmp/../usr" is here to show that ".." does not get a system folder past the check.
    std::vector<fs::path> refused { "", "/", "/usr", "/usr/", "/usr/bin", "/opt", "/tmp", "/tmp/../usr" };
    if (home)
        refused.push_back(home);
    for (auto& root : refused)
        EXPECT_FALSE(is_dedicated_sweep_root(root)) << root;
    for (fs::path root : { dir.path(), fs::path("/opt/orven"), fs::path("/usr/lib/orven") })
        EXPECT_TRUE(is_dedicated_sweep_root(root)) << root;
    // A refused root gives a line of its own, which tells it apart from a sweep that found nothing
    // and returns an empty list.
    EXPECT_EQ(sweep_install_dir({ "/" }), std::vector<std::string> { "/ - not swept (not a dedicated install folder)" });
}

TEST(InstallSweep, NeverTargetsTheShellOrItsAncestors)
{
    auto at = [](pid_t pid, pid_t ppid, const char* exe) {
        os::ProcessInfo p;
        p.pid = pid;
        p.ppid = ppid;
        p.name = fs::path(exe).filename();
        p.exe = exe;
        return p;
    };
    // The shell is pid 10, with 5 and 1 as its ancestors; all three run from /srv/app and are
    // spared. Pid 11 is its child but runs from /usr/bin. That leaves 7, which shares only the
    // ancestor 1 with the shell.
    std::vector<os::ProcessInfo> snapshot {
        at(1, 0, "/srv/app/init"), at(5, 1, "/srv/app/launcher"), at(7, 1, "/srv/app/backend/orven-backend"),
        at(10, 5, "/srv/app/orven"), at(11, 10, "/usr/bin/sleep"),
    };
    auto targets = processes_under_install_dir(snapshot, 10, { "/srv/app" });
    EXPECT_EQ(targets, (std::vector<SweepTarget> { { 7, "orven-backend (pid 7) at /srv/app/backend/orven-backend" } }));
}

TEST(InstallSweep, ExecutableMappingsAreReadFromMaps)
{
    // Only lines with the x permission and a real path count, so data.bin, the unnamed mapping and
    // [vdso] drop out. The space in "lib plug.so" belongs to the path, while the " (deleted)"
    // suffix is cut off.
    const std::string maps =
        "55d0a000-55d0b000 r--p 00000000 08:01 100 /srv/app/orven\n"
        "55d0b000-55d0c000 r-xp 00001000 08:01 100 /srv/app/orven\n"
        "7f00a000-7f00b000 r-xp 00000000 08:01 200 /srv/app/lib/lib plug.so (deleted)\n"
        "7f00c000-7f00d000 r--p 00000000 08:01 300 /srv/app/data.bin\n"
        "7f00e000-7f00f000 rw-p 00000000 00:00 0 \n"
        "7ffd0000-7ffd1000 r-xp 00000000 00:00 0                          [vdso]\n";
    EXPECT_EQ(executable_mappings(maps), (std::vector<std::string> { "/srv/app/orven", "/srv/app/lib/lib plug.so" }));
}

TEST(InstallSweep, ReportLines)
{
    using K = TaskkillOutcome::Kind;
    EXPECT_EQ(sweep_report_line("x (pid 3) at /a/x", { K::Killed, {} }), "x (pid 3) at /a/x");
    EXPECT_EQ(sweep_report_line("x (pid 3) at /a/x", { K::AlreadyGone, {} }),
        "x (pid 3) at /a/x - already gone (taken down with an earlier tree)");
    EXPECT_EQ(sweep_report_line("x (pid 3) at /a/x", { K::Failed, "Operation not permitted (os error 1)" }),
        "x (pid 3) at /a/x - KILL FAILED: Operation not permitted (os error 1)");
}

TEST(InstallSweep, EndsWhatRunsFromTheInstallTreeAndNothingElse)
{
    TempDir dir;
    auto inst = dir.path() / "inst";
    auto tools = dir.path() / "inst-tools";
    fs::create_directories(inst / "bin");
    fs::create_directories(tools);
    fs::copy_file(child_exe, inst / "bin" / "child");
    fs::copy_file(child_exe, tools / "child");
    write_file(inst / "lib" / "libplugin.so", 4096);
    write_file(inst / "data.bin", 4096);

    Child tree(inst / "bin" / "child", { "tree" });
    ASSERT_TRUE(tree.process);
    // The tree child reports the pid of its own child after the first space of its line.
    pid_t grandchild = std::stoi(tree.line.substr(tree.line.find(' ') + 1));
    // This child's executable lies outside the tree, so only the mapped library can make it a
    // target.
    Child library(child_exe, { "map", (inst / "lib" / "libplugin.so").string() });
    Child sibling(tools / "child", { "sleep" }, false);
    Child data(child_exe, { "map", (inst / "data.bin").string() });
    ASSERT_EQ(library.line, "mapped");
    ASSERT_EQ(data.line, "mapped");
    ASSERT_TRUE(sibling.process);

    auto lines = sweep_install_dir({ inst, dir.path() / "absent-data-dir" });
    auto exe = (inst / "bin" / "child").string();
    std::vector<std::string> expected {
        "child (pid " + std::to_string(tree.pid()) + ") at " + exe,
        "child (pid " + std::to_string(grandchild) + ") at " + exe + " - already gone (taken down with an earlier tree)",
        "os_test_child (pid " + std::to_string(library.pid()) + ") has " + (inst / "lib" / "libplugin.so").string() + " mapped",
    };
    if (grandchild < tree.pid())
        std::swap(expected[0], expected[1]); // pids wrapped; the snapshot is in pid order
    EXPECT_EQ(lines, expected);

    EXPECT_TRUE(is_dead(tree.pid()));
    EXPECT_TRUE(is_dead(grandchild));
    EXPECT_TRUE(is_dead(library.pid()));
    EXPECT_FALSE(is_dead(sibling.pid()));
    EXPECT_FALSE(is_dead(data.pid()));
    // The data child still runs with data.bin from this folder mapped, and still gives no line.
    EXPECT_TRUE(sweep_install_dir({ inst }).empty());
}
