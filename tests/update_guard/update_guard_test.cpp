/*
 * Checks the update guard's report lines, its clear flag and the log it appends to. The first
 * fixture replaces the sweep, the holder query and the clock through GuardEnvironment, so each
 * outcome can be scripted and the exact text compared. The second keeps the system's own sweep and
 * query and lets them work on child processes that hold or run files of a temporary install tree.
 * Those children must be ready before the guard runs, and teardown kills whatever is left of them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include "lifecycle/install_sweep.h"
#include "update_guard/update_guard.h"
#include "support/update_fixtures.h"

namespace orven::update {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Probe paths are relative to the install directory, and the guard reports them joined to it.
const std::string probe_a = "backend/_internal/a.so";
const std::string probe_b = "backend/_internal/b.so";
const std::string probe_c = "backend/_internal/c.so";

// A query that answers from a script, and records the calls it got.
class ScriptedQuery : public os::FileHolderQuery {
public:
    // Zero means success. A nonzero code makes that step fail, and the guard is expected to put
    // the number in its report.
    int start_rc = 0, register_rc = 0;
    std::deque<std::pair<int, std::vector<os::FileHolder>>> lists;   // per get_list call: rc, holders
    std::vector<std::string> calls;

    // The comma operator records the call first and then yields the code as the return value.
    int start_session() override { return calls.push_back("start"), start_rc; }
    int register_resources(const std::vector<fs::path>& files) override
    {
        // Just the count is recorded, which is enough to show that probes missing from disk were
        // not registered.
        calls.push_back("register " + std::to_string(files.size()));
        return register_rc;
    }
    int get_list(std::size_t capacity, std::size_t& needed, std::vector<os::FileHolder>& holders) override
    {
        calls.push_back("list " + std::to_string(capacity));
        // The binding holds a copy, so removing the front entry afterwards is harmless. The script
        // needs one entry for every get_list call the guard makes, because front() on an empty
        // deque is undefined.
        auto [rc, found] = lists.front();
        lists.pop_front();
        // The needed count is set even when the call fails, since that is how a caller learns what
        // capacity to ask for next. The holders are filled in on success only.
        needed = found.size();
        if (rc == 0)
            holders = found;
        return rc;
    }
    int end_session() override { return calls.push_back("end"), 0; }
};

class Guard : public ::testing::Test {
protected:
    // The default environment has three probes, a sweep that ignores its directories and returns
    // the given lines, and a fixed clock. Tests change single fields of the returned copy.
    GuardEnvironment env(std::shared_ptr<ScriptedQuery> query, Lines swept = {})
    {
        GuardEnvironment e;
        e.install_dir = dir / "install";
        e.data_dir = dir / "data";
        e.probes = { probe_a, probe_b, probe_c };
        e.sweep = [swept](const std::vector<fs::path>&) { return swept; };
        // The guard receives a query it owns and may destroy. The forwarding object passes each
        // call to the shared script, so the recorded calls can still be read after the run.
        e.make_query = [query] {
            return std::unique_ptr<os::FileHolderQuery>(new Forward(query));
        };
        e.unix_seconds = [] { return 1700000000LL; };
        return e;
    }
    void make_probe(const std::string& rel)
    {
        fs::create_directories((dir / "install" / rel).parent_path());
        test::write_file(dir / "install" / rel, "x");
    }

    struct Forward : os::FileHolderQuery {
        explicit Forward(std::shared_ptr<ScriptedQuery> q) : q(std::move(q)) { }
        int start_session() override { return q->start_session(); }
        int register_resources(const std::vector<fs::path>& f) override { return q->register_resources(f); }
        int get_list(std::size_t c, std::size_t& n, std::vector<os::FileHolder>& h) override { return q->get_list(c, n, h); }
        int end_session() override { return q->end_session(); }
        std::shared_ptr<ScriptedQuery> q;
    };

    test::TempDir dir;
};

TEST_F(Guard, HolderQueryOutcomes)
{
    const int more = os::FileHolderQuery::more_data;
    // These two sentences must follow every failed query, so that a missing list is not read as an
    // empty one.
    const std::string unknown = "!! The holder list above is UNKNOWN, not empty, this query did not run. Do NOT conclude "
                                "that nothing held the files. See issue #369.";
    // The return codes are given by name but expected as numbers in the text. On Linux EACCES is
    // 13, ENOENT is 2 and EBUSY is 16.
    struct Case {
        const char* name;
        int start_rc, register_rc;
        // The guard first asks with capacity 0 and learns the count, then asks again with that
        // capacity. For one holder this gives "list 0", "list 1". If a second holder appears in
        // between, the second call also returns more_data, and the guard reports a failure without
        // a third try.
        std::deque<std::pair<int, std::vector<os::FileHolder>>> lists;
        Lines tail;   // the report's lines after the sweep line
        // True just for the case where the query ran to its end and found no holder. A failed
        // query is not clear either.
        bool clear;
        // A session that was started is ended even when registering or listing fails. One that
        // failed to start has no "end".
        Lines calls;
    } cases[] = {
        { "nothing holds", 0, 0, { { 0, {} } }, { "Restart Manager: queried 1 probe file(s), nothing holds them, install should proceed" },
            true, { "start", "register 1", "list 0", "end" } },
        { "one holder", 0, 0, { { more, { { 41, "python3" } } }, { 0, { { 41, "python3" } } } },
            { "Restart Manager: 1 process(es) STILL hold the probe files, this is #329:", "  - python3 (pid 41)" }, false,
            { "start", "register 1", "list 0", "list 1", "end" } },
        { "holders appear between the calls", 0, 0, { { more, { { 41, "a" } } }, { more, { { 41, "a" }, { 42, "b" } } } },
            { "!! Restart Manager query FAILED: RmGetList failed: " + std::to_string(more), unknown }, false,
            { "start", "register 1", "list 0", "list 1", "end" } },
        { "first list fails", 0, 0, { { EACCES, {} } }, { "!! Restart Manager query FAILED: RmGetList failed: 13", unknown },
            false, { "start", "register 1", "list 0", "end" } },
        { "register fails", 0, ENOENT, {}, { "!! Restart Manager query FAILED: RmRegisterResources failed: 2", unknown }, false,
            { "start", "register 1", "end" } },
        { "start fails", EBUSY, 0, {}, { "!! Restart Manager query FAILED: RmStartSession failed: 16", unknown }, false,
            { "start" } },
    };
    make_probe(probe_b);   // only one of the three exists
    for (auto& c : cases) {
        auto query = std::make_shared<ScriptedQuery>();
        query->start_rc = c.start_rc;
        query->register_rc = c.register_rc;
        query->lists = c.lists;
        auto report = run_update_guard(env(query));
        // These two lines are the same for every case because the scripted sweep returns nothing,
        // so the table lists what comes after them.
        Lines expected { "install dir: " + (dir / "install").string(), "no processes were running out of the install/data dirs" };
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(report.lines, expected) << c.name;
        EXPECT_EQ(report.clear, c.clear) << c.name;
        EXPECT_EQ(query->calls, c.calls) << c.name;
    }
}

TEST_F(Guard, ReportShapesAndTheBlockersLog)
{
    // No install directory: one line, nothing appended.
    auto query = std::make_shared<ScriptedQuery>();
    auto e = env(query);
    // The data directory is still set, yet no log is written: without an install directory the run
    // ends before that step.
    e.install_dir.reset();
    auto none = run_update_guard(e);
    EXPECT_EQ(none.lines, Lines { "could not resolve the install dir" });
    EXPECT_FALSE(none.clear);
    EXPECT_FALSE(fs::exists(dir / "data" / "update_blockers.log"));

    // No probe exists; the sweep found two processes. The clock is before 1970.
    e = env(query, { "a (pid 1) at /x", "b (pid 2) at /y - already gone (taken down with an earlier tree)" });
    e.unix_seconds = [] { return -5LL; };
    auto missing = run_update_guard(e);
    std::string install = (dir / "install").string();
    Lines expected {
        "install dir: " + install,
        "terminated 2 process tree(s):",
        "  - a (pid 1) at /x",
        "  - b (pid 2) at /y - already gone (taken down with an earlier tree)",
        "!! none of the 3 probe path(s) exist under the install dir, so the Restart Manager query never ran",
        "  - missing probe: " + install + "/backend/_internal/a.so",
        "  - missing probe: " + install + "/backend/_internal/b.so",
        "  - missing probe: " + install + "/backend/_internal/c.so",
        "!! The holder list is UNKNOWN, not empty. Either this is not a real install directory, or the probe list is wrong "
        "for this platform. See issue #1150.",
    };
    EXPECT_EQ(missing.lines, expected);
    EXPECT_FALSE(missing.clear);
    // The query object also served the run without an install directory, so this shows that
    // neither run reached the query.
    EXPECT_TRUE(query->calls.empty());

    // The clock's -5 must appear as 0 in the header. The rest of the block is the report itself,
    // one line each, with no blank line between blocks.
    std::string block = "=== update 0 ===\n";
    for (auto& line : expected)
        block += line + "\n";
    EXPECT_EQ(test::read_file(dir / "data" / "update_blockers.log"), block);

    // A second run appends; a data directory that cannot be made leaves the
    // report as it is.
    run_update_guard(e);
    EXPECT_EQ(test::read_file(dir / "data" / "update_blockers.log"), block + block);
    // A regular file stands where a parent directory is needed, so creating the data directory
    // fails whatever rights the test runs with.
    test::write_file(dir / "file", "x");
    e.data_dir = dir / "file" / "data";
    EXPECT_EQ(run_update_guard(e).lines, expected);
}

// The real sweep and the real holder query against real processes.
class GuardOnRealProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = dir / "install";
        for (const auto& rel : { probe_a, probe_b, probe_c }) {
            fs::create_directories((install / rel).parent_path());
            // The probes have to be real shared libraries because one test loads a probe through
            // the dynamic loader, which would reject a file with arbitrary content.
            fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", install / rel);
        }
    }
    void TearDown() override
    {
        // This runs after a failed assertion too, so no sleeping child outlives its test. Children
        // already reaped by gone() have been removed from the list.
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    GuardEnvironment env()
    {
        // The sweep taken from the system terminates real processes, so both directories must
        // point into the temporary folder before the guard is run.
        auto e = GuardEnvironment::from_system();
        e.install_dir = install;
        e.data_dir = dir / "data";
        e.probes = { probe_a, probe_b, probe_c };
        return e;
    }
    pid_t start(std::vector<std::string> argv, const fs::path& ready)
    {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            // execv needs a null pointer at the end of the list. The other pointers refer to the
            // strings in argv, which the child keeps until the exec.
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only if execv failed. _exit ends the child here, where returning would leave
            // a second copy of the test program running.
            _exit(127);
        }
        children.push_back(pid);
        // Waits up to 500 x 10 ms, or 5 seconds, for the child's ready file. An empty path skips
        // the wait, for programs that cannot write one.
        for (int i = 0; i < 500 && !ready.empty() && !fs::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pid;
    }
    bool gone(pid_t pid)
    {
        for (int i = 0; i < 300; ++i) {
            // A killed child stays a zombie until its parent, this process, reaps it, so waitpid
            // is the test for its end. It returns 0 while the child is still running, and the loop
            // gives up after about 3 seconds.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                // Reaped: the pid may now belong to anyone, so it is never
                // signalled again.
                std::erase(children, pid);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::TempDir dir;
    fs::path install;
    std::vector<pid_t> children;
};

TEST_F(GuardOnRealProcesses, AHolderOutsideTheTreeBlocksTheInstall)
{
    auto ready = dir / "ready";
    // The ready file is created after the probe is opened, so its existence means the probe is
    // held. The variable f keeps the file open during the sleep.
    std::string code = "import time; f = open('" + (install / probe_a).string() + "', 'rb'); open('" + ready.string()
        + "', 'w').close(); time.sleep(60)";
    pid_t holder = start({ "/usr/bin/python3", "-c", code }, ready);
    auto report = run_update_guard(env());
    EXPECT_FALSE(report.clear);
    ASSERT_GE(report.lines.size(), 4u);
    // The interpreter lives outside the tree and merely has a probe open, so the sweep leaves it
    // alone and the holder query has to find it.
    EXPECT_EQ(report.lines[1], "no processes were running out of the install/data dirs");
    EXPECT_EQ(report.lines[2], "Restart Manager: 1 process(es) STILL hold the probe files, this is #329:");
    // The pid is known from the fork, while the process name depends on the installed interpreter,
    // so just the end of the line is compared.
    EXPECT_TRUE(report.lines[3].ends_with("(pid " + std::to_string(holder) + ")")) << report.lines[3];
}

TEST_F(GuardOnRealProcesses, ProgramsAndLibrariesOfTheTreeAreSwept)
{
    fs::create_directories(install / "bin");
    fs::copy_file("/bin/sleep", install / "bin" / "sleep");
    pid_t runner = start({ (install / "bin" / "sleep").string(), "60" }, {});
    auto ready = dir / "ready";
    // This interpreter also lives outside the tree but maps a probe as a library, which is enough
    // for the sweep to end it. An open file, as in the test above, is not.
    std::string code = "import ctypes, time; ctypes.CDLL('" + (install / probe_b).string() + "'); open('" + ready.string()
        + "', 'w').close(); time.sleep(60)";
    pid_t mapper = start({ "/usr/bin/python3", "-c", code }, ready);
    // The runner counts as the tree's program once its exec has happened.
    auto runs_from_tree = [&] {
        std::error_code ec;
        // Until the exec, the forked child still shows the test program here. The error code keeps
        // a failed read from throwing, and the loop then tries again.
        return fs::read_symlink("/proc/" + std::to_string(runner) + "/exe", ec) == install / "bin" / "sleep";
    };
    for (int i = 0; i < 300 && !runs_from_tree(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(runs_from_tree());

    auto report = run_update_guard(env());
    EXPECT_TRUE(gone(runner));
    EXPECT_TRUE(gone(mapper));
    EXPECT_EQ(report.lines[1], "terminated 2 process tree(s):");
    // All three probes exist this time. The mapper was using one of them, so this line also shows
    // that the sweep had ended it before the query looked.
    EXPECT_EQ(report.lines.back(), "Restart Manager: queried 3 probe file(s), nothing holds them, install should proceed");
    EXPECT_TRUE(report.clear);
    // The header carries the real time here, so the log is searched for one line and not compared
    // as a whole.
    EXPECT_NE(test::read_file(dir / "data" / "update_blockers.log").find("terminated 2 process tree(s):"), std::string::npos);
}

} // namespace
} // namespace orven::update
