/*
 * Checks how boot progress is read from the backend's log: finding the newest marked step in a
 * text, cutting a file down to its last lines, stamping a file to notice a change, and waiting
 * until a given step is the newest. These functions take a text or a path, so temporary files are
 * enough and no backend runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "boot_progress/boot_progress.h"
#include "support/temp_dir.h"

using namespace orven;

TEST(BootStep, NewestMarkedLineOnly)
{
    struct Case {
        std::string tail;
        std::optional<std::string> step;
    };
    // These two sit on either side of the length limit: a label of 60 characters is accepted, one
    // of 61 is refused.
    const std::string long61(61, 'a');
    const std::string long60(60, 'a');
    // A label ends at the first colon and loses its outer blanks, so "second: details" gives
    // "second". The marker may stand in the middle of a line but needs a blank after it. One
    // character outside the permitted set, such as the star or an accented letter, refuses the
    // whole label instead of shortening it.
    const Case cases[] = {
        { "", std::nullopt },
        { "no marker here\nnor here", std::nullopt },
        { "[boot] loading models: 3 of 5", "loading models" },
        { "x [boot]   opening store (duckdb)  \nplain line after", "opening store (duckdb)" },
        { "[boot] first\n[boot] second: details", "second" },
        // The newest marked line decides even when it gives nothing.
        { "[boot] valid\n[boot] bad*label", std::nullopt },
        { "[boot] ok\n[boot] " + long61, std::nullopt },
        { "[boot] " + long60, long60 },
        { "[boot] ", std::nullopt },
        { "[boot]no blank", std::nullopt },
        { "[boot] a/b-c_d.e 1", "a/b-c_d.e 1" },
        { "[boot] \u00e9t\u00e9", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(latest_boot_step(c.tail), c.step) << c.tail;
}

TEST(LogTail, LastTwentyLines)
{
    test::TempDir tmp("orven-tail");
    auto file = tmp / "backend.log";
    // A missing file gives an empty tail and no stamp, so it can be asked about before the backend
    // has written anything.
    EXPECT_EQ(log_tail(file), "");
    EXPECT_FALSE(log_stamp(file));
    {
        // Binary mode keeps the line ends exactly as written, which the size check below depends
        // on; the tail must come back without the carriage returns.
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i <= 25; ++i)
            out << "line " << i << "\r\n";
    }
    std::string expected;
    // Twenty of the 25 lines remain, 6 to 25, joined without a final line break.
    for (int i = 6; i <= 25; ++i)
        expected += (i > 6 ? "\n" : "") + std::string("line ") + std::to_string(i);
    EXPECT_EQ(log_tail(file), expected);
    auto stamp = log_stamp(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 25 * 8u + 16 * 1u);
    std::ofstream(file, std::ios::binary | std::ios::app) << "more";
    EXPECT_NE(log_stamp(file), stamp);
    // The byte is not valid UTF-8, and that empties the whole tail rather than just the bad line.
    std::ofstream(file, std::ios::binary) << "bad \xff\n";
    EXPECT_EQ(log_tail(file), "");
}

TEST(BootStepWait, EndsWhenTheStepIsAnnounced)
{
    test::TempDir tmp("orven-step-wait");
    auto file = tmp / "backend.log";
    using std::chrono::milliseconds;

    // Nothing announced: the wait runs out. A missing log is the same.
    EXPECT_FALSE(wait_for_boot_step(file, "ready", milliseconds(60)));
    std::ofstream(file) << "[boot] loading libraries: x\n";
    EXPECT_FALSE(wait_for_boot_step(file, "ready", milliseconds(60)));

    // Announced while waiting: the wait ends then, long before its limit. An
    // older "ready" followed by another step does not count.
    std::thread writer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        std::ofstream(file, std::ios::app) << "[boot] ready: serving\n";
    });
    auto began = std::chrono::steady_clock::now();
    // The limit is far above the one minute checked below: a slow machine still passes, while a
    // wait that ran to its limit would fail.
    EXPECT_TRUE(wait_for_boot_step(file, "ready", std::chrono::minutes(5)));
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(1));

    // Already announced: at once.
    EXPECT_TRUE(wait_for_boot_step(file, "ready", milliseconds(0)));
    std::ofstream(file, std::ios::app) << "[boot] shell: watching\n";
    EXPECT_FALSE(wait_for_boot_step(file, "ready", milliseconds(60)));
}
