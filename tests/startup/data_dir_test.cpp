/*
 * Checks how the data directory path is derived from XDG_DATA_HOME and HOME, that resolving it
 * leaves the disk alone, that creating it ends at mode 0700, and how the identity JSON reports it.
 * A guard swaps each variable before the call under test and restores it at scope end, so one case
 * does not leak into the next. Tests that touch the disk point XDG_DATA_HOME into a temporary
 * directory.
 */
#include <cstdlib>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>

#include "lifecycle/app_identity.h"
#include "core/data_dir.h"
#include "support/temp_dir.h"

using namespace orven;

namespace {

// Sets or clears one variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        // Copied into a string before the change below, which may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        // An empty string sets the variable to empty, while nullopt removes it; the path table
        // needs both.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Kept as a pointer, so the name must outlive the guard; the callers here pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(DataDir, ResolvedFromXdgDataHomeElseHome)
{
    // An empty or relative XDG_DATA_HOME counts as unset: "relative/data" with HOME "/home/u"
    // gives a path under /home/u/.local/share.
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        { "/x/data", "/home/u", "/x/data/com.orven.app/orven_data" },
        { std::nullopt, "/home/u", "/home/u/.local/share/com.orven.app/orven_data" },
        { "", "/home/u", "/home/u/.local/share/com.orven.app/orven_data" },
        { "relative/data", "/home/u", "/home/u/.local/share/com.orven.app/orven_data" },
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_DATA_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        EXPECT_EQ(resolve_data_dir(), c.expected) << c.xdg.value_or("<unset>");
    }
}

TEST(DataDir, NeverCreatesAnything)
{
    test::TempDir tmp;
    const auto& dir = tmp.path();
    EnvGuard xdg("XDG_DATA_HOME", dir.string());
    auto d = resolve_data_dir();
    EXPECT_FALSE(std::filesystem::exists(d));
    EXPECT_FALSE(std::filesystem::exists(dir / "com.orven.app"));
}

// The folder holds the token, the database and the logs: whoever makes it
// makes it 0700, and a folder an older version left open is closed at start.
TEST(DataDir, CreatedOrTightenedToTheUserAlone)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::optional<fs::perms> existing;   // none: the folder is missing
    } cases[] = {
        { "missing", std::nullopt },
        { "left open to all", fs::perms(0755) },
        { "writable by all", fs::perms(0777) },
        { "already private", fs::perms(0700) },
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        EnvGuard xdg("XDG_DATA_HOME", tmp.path().string());
        auto dir = resolve_data_dir();
        if (c.existing) {
            fs::create_directories(dir);
            std::ofstream(dir / "server.token") << "kept";
            // Set explicitly and last, because the umask would trim a mode given at creation and
            // 0777 might not be tested.
            fs::permissions(dir, *c.existing);
        }
        ASSERT_FALSE(create_data_dir(dir)) << c.name;
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask, fs::perms(0700)) << c.name;
        if (c.existing) {
            EXPECT_TRUE(fs::exists(dir / "server.token")) << c.name;
        }
    }
}

TEST(AppIdentity, ReportsIdentityAndDataDirInKeyOrder)
{
    EnvGuard xdg("XDG_DATA_HOME", "/x/data");
    auto id = app_identity();
    EXPECT_EQ(id.dump(), R"({"data_dir":"/x/data/com.orven.app/orven_data","identifier":"com.orven.app","product_name":"ORVEN"})");
}

TEST(AppIdentity, DataDirBytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The literal is split so that the "a" is not read as another hex digit of \xff. That one
    // invalid byte comes out as EF BF BD, the UTF-8 form of U+FFFD.
    EnvGuard xdg("XDG_DATA_HOME", "/x/d\xff" "ata");
    auto id = app_identity();
    EXPECT_EQ(id["data_dir"], "/x/d\xEF\xBF\xBD" "ata/com.orven.app/orven_data");
}
