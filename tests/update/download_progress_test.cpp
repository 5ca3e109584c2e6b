#include <gtest/gtest.h>

#include "update/download_progress.h"

namespace orven::update {
namespace {

using nlohmann::json;
constexpr std::uint64_t MiB = 1024 * 1024;

struct Run {
    std::vector<json> events;
};

Run feed(std::vector<std::uint64_t> chunks, std::optional<std::uint64_t> announced)
{
    DownloadProgress progress;
    Run run;
    for (auto n : chunks)
        if (auto event = progress.on_chunk(n, announced))
            run.events.push_back(*event);
    return run;
}

TEST(DownloadProgress, ThrottleTable)
{
    // 100 one-byte chunks of a 100-byte package: 98 events; bytes 29 and 57
    // fall on percents already sent (28 and 56).
    auto bytes = feed(std::vector<std::uint64_t>(100, 1), 100);
    ASSERT_EQ(bytes.events.size(), 98u);
    std::vector<std::uint64_t> sent;
    for (auto& e : bytes.events)
        sent.push_back(e["downloaded"].get<std::uint64_t>());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 29u), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 57u), 0);
    EXPECT_EQ(bytes.events.back(), (json { { "downloaded", 100 }, { "total", 100 } }));

    // One chunk holding everything: one event with downloaded == total.
    auto whole = feed({ 4096 }, 4096);
    ASSERT_EQ(whole.events.size(), 1u);
    EXPECT_EQ(whole.events[0], (json { { "downloaded", 4096 }, { "total", 4096 } }));

    // Unknown size, 12 MiB in 1 MiB chunks: at 5 and 10 MiB, total null.
    auto unknown = feed(std::vector<std::uint64_t>(12, MiB), std::nullopt);
    ASSERT_EQ(unknown.events.size(), 2u);
    EXPECT_EQ(unknown.events[0], (json { { "downloaded", 5 * MiB }, { "total", nullptr } }));
    EXPECT_EQ(unknown.events[1], (json { { "downloaded", 10 * MiB }, { "total", nullptr } }));

    // Announced size 0 counts as unknown, but the payload carries the 0.
    auto zero = feed(std::vector<std::uint64_t>(6, MiB), 0);
    ASSERT_EQ(zero.events.size(), 1u);
    EXPECT_EQ(zero.events[0], (json { { "downloaded", 5 * MiB }, { "total", 0 } }));

    // Less than 5 MiB of unknown size sends nothing.
    EXPECT_TRUE(feed({ MiB, MiB }, std::nullopt).events.empty());

    // More than announced: percents above 100, one event per change.
    auto over = feed({ 100, 50, 1 }, 100);
    ASSERT_EQ(over.events.size(), 3u);
    EXPECT_EQ(over.events[1]["downloaded"], 150);
}

TEST(DownloadProgress, PercentEdges)
{
    EXPECT_EQ(progress_percent(29, 100), 28);
    EXPECT_EQ(progress_percent(57, 100), 56);
    EXPECT_EQ(progress_percent(1, 3), 33);
    EXPECT_EQ(progress_percent(std::numeric_limits<std::uint64_t>::max(), 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(progress_percent(0, 0), 0);   // not a number
}

} // namespace
} // namespace orven::update
