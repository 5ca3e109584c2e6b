/*
 * Tests reading processes from /proc and ending whole process trees. The parsers get fixed text;
 * the rest runs against real children, mostly in "tree" mode, where a child forks a sleeping
 * grandchild and reports its pid. The kill tests separate three outcomes: killed, already gone,
 * and failed with the system's error text.
 */
#include "os/kill_tree.h"
#include "os/process_table.h"
#include "support/capabilities.h"
#include "support/processes.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace orven::os;
using namespace orven::test;
using namespace std::chrono_literals;

namespace {
const std::string child_exe = OS_TEST_CHILD;

// The real user id of a process, from its status file; -1 when it is gone.
long uid_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The Uid line holds the real, effective, saved and filesystem ids in that order; stol skips
    // the leading tab and stops after the first number, so the real id is returned.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Uid:", 0) == 0)
            return std::stol(line.substr(4));
    return -1;
}
}

TEST(ProcessTable, StatParsing)
{
    struct Case {
        std::string text;
        // Doubles as the expected verdict: nullopt means parse_stat must reject the text, and the
        // two numbers below are then not looked at.
        std::optional<std::string> comm;
        pid_t ppid;
        std::uint64_t start;
    } cases[] = {
        { "42 (sleep) S 7 42 42 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 5555 1000 10", "sleep", 7, 5555 },
        // A name may hold blanks and parentheses.
        { "43 (a) b (c) R 8 43 43 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 777 1000 10", "a) b (c", 8, 777 },
        { "44 (short) S 1 2", std::nullopt, 0, 0 },
        { "garbage", std::nullopt, 0, 0 },
    };
    for (auto& c : cases) {
        // The name has to end at the last closing parenthesis: "43 (a) b (c) R 8" gives "a) b (c"
        // with parent 8. The start time is field 22, so the text that stops after "S 1 2" must be
        // refused.
        auto f = parse_stat(c.text);
        ASSERT_EQ(f.has_value(), c.comm.has_value()) << c.text;
        if (f) {
            EXPECT_EQ(f->comm, *c.comm);
            EXPECT_EQ(f->ppid, c.ppid);
            EXPECT_EQ(f->start_ticks, c.start);
        }
    }
    // The explicit length of 9 keeps the embedded zero bytes, which would otherwise cut the string
    // after "a". Two zeros in a row stand for an empty argument, while the last one only ends "d"
    // and adds no entry.
    EXPECT_EQ(parse_cmdline(std::string("a\0b c\0\0d\0", 9)), (std::vector<std::string> { "a", "b c", "", "d" }));
}

TEST(ProcessTable, DescribesARealChild)
{
    TempDir dir;
    ReportingChild child(child_exe, { "tree" }, { .working_directory = dir.path().string() });
    ASSERT_TRUE(child.process);
    // The line reads "grandchild <pid>", so the number starts one past the blank.
    pid_t grandchild = std::stoi(child.first_line.substr(child.first_line.find(' ') + 1));

    auto info = process_info(child.process->pid());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "os_test_child");
    EXPECT_EQ(info->exe, std::filesystem::canonical(child_exe));
    EXPECT_EQ(info->cmdline, (std::vector<std::string> { child_exe, "tree" }));
    EXPECT_EQ(info->cwd, std::filesystem::canonical(dir.path()));
    EXPECT_EQ(info->ppid, ::getpid());
    // Both sides are seconds since the epoch; the margin of 5 absorbs rounding and a slow start.
    EXPECT_LE(std::abs(info->start_time - (std::int64_t)::time(nullptr)), 5);

    auto table = process_table();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto& a, auto& b) { return a.pid < b.pid; }));
    auto below_self = descendants(::getpid(), table);
    auto at = [&](pid_t pid) { return std::find(below_self.begin(), below_self.end(), pid) - below_self.begin(); };
    // at() gives the list's size for a pid that is not in it, so presence must be settled before
    // the order of the two positions means anything.
    ASSERT_LT(at(grandchild), (long)below_self.size());
    EXPECT_LT(at(child.process->pid()), at(grandchild)) << "parents come before their children";
    EXPECT_EQ(descendants(child.process->pid()), std::vector<pid_t> { grandchild });
    EXPECT_FALSE(process_info(grandchild + 1000000));
}

TEST(KillTree, EndsTheWholeTreeThenReportsItGone)
{
    ReportingChild child(child_exe, { "tree" });
    ASSERT_TRUE(child.process);
    pid_t grandchild = std::stoi(child.first_line.substr(child.first_line.find(' ') + 1));

    EXPECT_EQ(kill_tree(child.process->pid()), KillTreeOutcome::killed());
    // The grandchild is not a child of this process, so it can be watched but not waited for.
    EXPECT_TRUE(wait_dead(grandchild, 2s));
    auto status = child.process->wait_for(2s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ(**status, ExitStatus::killed_by(SIGKILL));
    // Reaped now: the pid names nobody (or a stranger, which must not be hit).
    EXPECT_EQ(kill_tree(child.process->pid()), KillTreeOutcome::already_gone());
}

TEST(KillTree, AnEndedButUnreapedRootIsAlreadyGone)
{
    auto child = Process::spawn({ .executable = child_exe, .arguments = { "exit", "0" } });
    ASSERT_TRUE(child);
    // The child stays a zombie until the wait at the end of the test, so its pid still exists when
    // kill_tree is called and must nevertheless count as gone.
    ASSERT_TRUE(wait_dead(child->pid(), 2s));
    EXPECT_EQ(kill_tree(child->pid()), KillTreeOutcome::already_gone());
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
}

TEST(KillTree, RefusesTheCallerAndReportsSystemRefusals)
{
    EXPECT_EQ(kill_tree(::getpid()).kind, KillTreeOutcome::Kind::Failed);

    // A process of another user may not be signalled: pid 1 for a user. Root
    // may signal anyone, so as root the target is a child that became another
    // user, and this thread does without CAP_KILL while it tries.
    pid_t target = 1;
    if (::geteuid() == 0) {
        target = ::fork();
        if (target == 0) {
            // If either call fails the fork must leave at once, or a second copy of the test
            // program would carry on from here. The exec also gives the process the name that
            // became_other_user looks for.
            if (::setuid(65534) == 0)
                ::execl(child_exe.c_str(), child_exe.c_str(), "sleep", nullptr);
            ::_exit(127);
        }
        ASSERT_GT(target, 0);
    }
    auto became_other_user = [&] {
        auto info = process_info(target);
        return info && info->name == (target == 1 ? info->name : "os_test_child") && uid_of(target) != ::geteuid();
    };
    // Polls for up to 2 seconds (200 times 10 ms). Right after the fork the target still has the
    // caller's user id, and a kill attempted then would be allowed. For pid 1 the name comparison
    // is true by construction and only the user id counts.
    for (int i = 0; i < 200 && !became_other_user(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(became_other_user());
    KillTreeOutcome outcome;
    {
        // The inner scope gives the capability back before the clean-up below, which needs it to
        // signal a process of another user.
        WithoutCapabilities no_kill({ CAP_KILL });
        EXPECT_TRUE(no_kill.ok());
        outcome = kill_tree(target);
    }
    // Only a child forked here is ended and reaped; pid 1 is left alone.
    if (target != 1) {
        ::kill(target, SIGKILL);
        ::waitpid(target, nullptr, 0);
    }
    EXPECT_EQ(outcome.kind, KillTreeOutcome::Kind::Failed);
    // Error 1 is EPERM, so the failure has to come from the refused signal and not from a missing
    // process.
    EXPECT_NE(outcome.error.find("(os error 1)"), std::string::npos) << outcome.error;
}
