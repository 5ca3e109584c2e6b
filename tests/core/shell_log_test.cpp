// The shell log's rotation and line format. The log's path is fixed once
// per process, so every test here shares one data directory and starts
// from an empty folder.

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "core/shell_log.h"
#include "support/temp_dir.h"

using namespace orven;

namespace {

// The static initialiser runs once, so init_shell_log is called a single time however many tests
// ask for the path. TempDir is static as well, because the folder has to outlive the lambda that
// creates it. The fixed clock is what makes the "[1700000000]" prefixes in the expectations exact.
std::filesystem::path log_dir()
{
    static const auto dir = [] {
        static test::TempDir tmp;
        auto d = tmp.path();
        set_shell_log_clock_for_tests(+[]() -> long long { return 1700000000; });
        init_shell_log(d);
        return d;
    }();
    return dir;
}

// Uses remove_all because the failed rename test leaves a folder with content behind, which a
// plain remove could not delete.
void reset()
{
    for (auto& entry : std::filesystem::directory_iterator(log_dir()))
        std::filesystem::remove_all(entry.path());
}

// A file that cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::filesystem::path& p, size_t n) { std::ofstream(p, std::ios::binary) << std::string(n, 'x'); }

} // namespace

// The size is judged before the new line is added. At 1,000,000 bytes the 26 byte line is
// appended, giving 1,000,026, and the old shell.prev.log with its "xxx" stays. At 1,000,001 the
// log first moves to shell.prev.log and the line starts a new file.
TEST(ShellLog, RotatesOnlyAboveOneMillionBytes)
{
    auto dir = log_dir();
    struct Case {
        size_t size;
        bool rotated;
    } cases[] = { { 1'000'000, false }, { 1'000'001, true } };
    for (const auto& c : cases) {
        reset();
        write_bytes(dir / "shell.prev.log", 3); // replaced by a rotation
        write_bytes(dir / "shell.log", c.size);
        append_shell_log("[ORVEN] next");
        const std::string line = "[1700000000] [ORVEN] next\n";
        if (c.rotated) {
            EXPECT_EQ(read(dir / "shell.log"), line);
            EXPECT_EQ(std::filesystem::file_size(dir / "shell.prev.log"), c.size);
        } else {
            EXPECT_EQ(std::filesystem::file_size(dir / "shell.log"), c.size + line.size());
            EXPECT_EQ(read(dir / "shell.prev.log"), "xxx");
        }
    }
}

TEST(ShellLog, FailedRenameEmptiesTheLogInstead)
{
    auto dir = log_dir();
    reset();
    // A non-empty folder named shell.prev.log cannot be replaced by a file.
    std::filesystem::create_directories(dir / "shell.prev.log" / "keep");
    // One byte above the limit, so the append has to attempt the rename that the folder blocks.
    write_bytes(dir / "shell.log", 1'000'001);
    append_shell_log("[ORVEN] after");
    EXPECT_EQ(read(dir / "shell.log"), "[1700000000] [ORVEN] after\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "shell.prev.log" / "keep"));
}

TEST(ShellLog, ClockBefore1970WritesZero)
{
    auto dir = log_dir();
    reset();
    set_shell_log_clock_for_tests(+[]() -> long long { return -5; });
    append_shell_log("[ORVEN] early");
    // The clock is shared by the whole process, so the fixed one is put back for the tests that
    // follow.
    set_shell_log_clock_for_tests(+[]() -> long long { return 1700000000; });
    EXPECT_EQ(read(dir / "shell.log"), "[0] [ORVEN] early\n");
}

TEST(ShellLog, ConcurrentWritersLeaveOnlyWholeLines)
{
    auto dir = log_dir();
    reset();
    // 8 threads with 400 lines give 3200 lines of at most 240 bytes, 768,000 in all. That stays
    // below the rotation limit, so they can all be counted in one file.
    constexpr int threads = 8, lines = 400;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                append_shell_log("[ORVEN] writer " + std::to_string(t) + " line " + std::to_string(i) + " "
                    + std::string(200, char('a' + t)));
        });
    for (auto& th : pool)
        th.join();
    std::ifstream in(dir / "shell.log");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_TRUE(line.starts_with("[1700000000] [ORVEN] writer ")) << line;
        // Each thread fills its last 200 characters with its own letter, from a to h. Two writes
        // that ran into each other would mix letters or break the prefix.
        auto tail = line.substr(line.size() - 200);
        ASSERT_EQ(tail, std::string(200, tail.front())) << line;
    }
    EXPECT_EQ(count, threads * lines);
}
