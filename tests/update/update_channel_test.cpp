#include <gtest/gtest.h>

#include <sys/stat.h>

#include "update/update_channel.h"
#include "support/update_fixtures.h"
#include "support/capabilities.h"

namespace orven::update {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(UpdateChannel, ReadsTheFile)
{
    struct Case {
        const char* content;   // nullptr: no file
        const char* channel;
    } cases[] = {
        { nullptr, "stable" },
        { " TEST\r\n", "test" },
        { "test", "test" },
        { "\u3000test\u00a0", "test" },   // Unicode white space is trimmed
        { "\xEF\xBB\xBFtest", "stable" },  // a byte-order mark is not white space
        { "testing", "stable" },
        { "stable", "stable" },
        { "", "stable" },
        { "beta", "stable" },
        { "te\xFFst", "stable" },          // not UTF-8
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.content)
            test::write_file(dir / "update_channel", c.content);
        EXPECT_EQ(get_update_channel(dir.path()), c.channel) << (c.content ? c.content : "(no file)");
    }
}

TEST(UpdateChannel, WritesTheNormalisedValue)
{
    struct Case {
        const char* argument;
        const char* stored;
    } cases[] = {
        { "Test", "test" },
        { " test\n", "test" },
        { "beta", "stable" },
        { "", "stable" },
        { "stable ", "stable" },
        { "tests", "stable" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto data_dir = dir / "nested" / "orven_data";   // missing parents are created
        auto stored = set_update_channel(data_dir, c.argument);
        ASSERT_TRUE(stored) << c.argument << ": " << stored.error().message;
        EXPECT_EQ(*stored, c.stored);
        EXPECT_EQ(test::read_file(data_dir / "update_channel"), c.stored);   // no line end
        EXPECT_EQ(get_update_channel(data_dir), c.stored);
    }
}

TEST(UpdateChannel, FailedWriteKeepsTheOldChannel)
{
    // A file stands where the data directory should be.
    TempDir dir;
    test::write_file(dir / "orven_data", "not a folder");
    auto blocked = set_update_channel(dir / "orven_data", "test");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "File exists (os error 17)");

    // A folder stands where the channel file should be.
    TempDir other;
    fs::create_directory(other / "update_channel");
    auto refused = set_update_channel(other.path(), "test");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Is a directory (os error 21)");

    // A read-only data directory keeps the channel it had.
    {
        TempDir ro;
        ASSERT_TRUE(set_update_channel(ro.path(), "test"));
        chmod(ro.path().c_str(), 0500);
        auto denied = [&] {
            ::orven::test::WithoutFileOverride as_a_user;
            EXPECT_TRUE(as_a_user.ok());
            return set_update_channel(ro.path(), "stable");
        }();
        chmod(ro.path().c_str(), 0700);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().message, "Permission denied (os error 13)");
        EXPECT_EQ(get_update_channel(ro.path()), "test");
        EXPECT_EQ(fs::directory_iterator(ro.path())->path().filename(), "update_channel");   // no temporary left
    }
}

TEST(UpdateChannel, UpdaterPerChannel)
{
    TempDir dir;
    UpdaterConfig config;
    config.current_version = "0.2.14";
    const std::string test_url = "https://updates.example/latest-test.json";

    // Stable with an empty configured list cannot build; test replaces the list.
    auto stable = updater_for_channel(dir.path(), config, test_url);
    ASSERT_FALSE(stable);
    EXPECT_EQ(stable.error().message, "Updater does not have any endpoints set.");

    config.endpoints = { "https://updates.example/latest.json" };
    auto configured = updater_for_channel(dir.path(), config, test_url);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->endpoints(), config.endpoints);

    ASSERT_TRUE(set_update_channel(dir.path(), "test"));
    auto test_channel = updater_for_channel(dir.path(), config, test_url);
    ASSERT_TRUE(test_channel);
    EXPECT_EQ(test_channel->endpoints(), std::vector<std::string> { test_url });

    auto bad = updater_for_channel(dir.path(), config, "not a url");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("bad test update endpoint: ")) << bad.error().message;
}

} // namespace
} // namespace orven::update
