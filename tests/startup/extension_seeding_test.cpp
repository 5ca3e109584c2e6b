/*
 * Checks the steps that fill the data directory's extension folder from the installed resources.
 * One test fixes which layout counts as seeded, one covers the recursive copy and its errors, and
 * the last runs the whole set-up step twice to show that the layout check stops a second copy.
 * Files are made in temporary directories, with their own names as content.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "support/fake_lifecycle_app.h"
#include "lifecycle/extension_seeding.h"
#include "support/temp_dir.h"

using namespace orven;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << p.filename().string();
}

} // namespace

TEST(ExtensionSeeding, LayoutDecidesWhetherTheDataCopyCountsAsSeeded)
{
    // Seeded means a file exactly two folders down, below a lower-case "v" version folder and a
    // platform folder, with a case-sensitive suffix and a name before it.
    struct Case {
        const char* file; // relative to the data copy; empty for none
        bool seeded;
    } cases[] = {
        { "v1.2.0/linux_amd64/json.duckdb_extension", true },
        { "v1.2.0/json.duckdb_extension", false },
        { "V1.2.0/linux_amd64/json.duckdb_extension", false },
        { "v1.2.0/linux_amd64/json.DUCKDB_EXTENSION", false },
        { "v1.2.0/linux_amd64/deeper/json.duckdb_extension", false },
        { "v1.2.0/linux_amd64/.duckdb_extension", false },
        { "", false },
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        const auto& dir = tmp.path();
        // With no file the directory exists but is empty, unlike the missing one checked after the
        // loop.
        if (*c.file)
            touch(dir / c.file);
        EXPECT_EQ(extensions_already_seeded(dir), c.seeded) << c.file;
    }
    EXPECT_FALSE(extensions_already_seeded(test::TempDir().path() / "missing"));
}

TEST(ExtensionSeeding, CopiesEveryDepthAndReportsTheFirstError)
{
    test::TempDir tmp;
    const auto& dir = tmp.path();
    touch(dir / "src" / "top.txt");
    touch(dir / "src" / "v1" / "p" / "a.duckdb_extension");
    touch(dir / "src" / "v1" / "p" / "deep" / "b.bin");
    // A true result means an error, so false here is success.
    ASSERT_FALSE(copy_dir_recursive(dir / "src", dir / "dst"));
    EXPECT_TRUE(fs::exists(dir / "dst" / "top.txt"));
    EXPECT_TRUE(fs::exists(dir / "dst" / "v1" / "p" / "a.duckdb_extension"));
    EXPECT_TRUE(fs::exists(dir / "dst" / "v1" / "p" / "deep" / "b.bin"));
    // The copied v1/p/a.duckdb_extension alone meets the layout; top.txt and the deeper b.bin do
    // not count.
    EXPECT_TRUE(extensions_already_seeded(dir / "dst"));

    // A source that does not exist copies nothing and is no error.
    EXPECT_FALSE(copy_dir_recursive(dir / "missing", dir / "dst2"));
    EXPECT_FALSE(fs::exists(dir / "dst2"));

    // A file where a folder must go stops the copy with an error.
    touch(dir / "blocked");
    EXPECT_TRUE(copy_dir_recursive(dir / "src", dir / "blocked" / "inside"));
}

TEST(ExtensionSeeding, SetUpStepCopiesOnceAndLeavesASeededDataDirectoryAlone)
{
    test::TempDir tmp;
    const auto& dir = tmp.path();
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    auto app = std::make_shared<orven::test::FakeLifecycleApp>();
    app->resources = dir / "install";
    touch(dir / "install" / "duckdb_extensions" / "v1.2.0" / "linux_amd64" / "json.duckdb_extension");
    // Lies outside the extension layout, so finding it in the copy shows that the step does not
    // filter files.
    touch(dir / "install" / "duckdb_extensions" / "README");

    ensure_data_dir_and_seed_extensions(app);
    auto copy = dir / "data" / "com.orven.app" / "orven_data" / "duckdb_extensions";
    EXPECT_TRUE(fs::exists(copy / "v1.2.0" / "linux_amd64" / "json.duckdb_extension"));
    EXPECT_TRUE(fs::exists(copy / "README"));

    // Seeded: a changed resource copy is not copied again.
    touch(dir / "install" / "duckdb_extensions" / "v1.3.0" / "linux_amd64" / "new.duckdb_extension");
    // The json extension from the first call already marks the copy as seeded, so v1.3.0 must stay
    // absent.
    ensure_data_dir_and_seed_extensions(app);
    EXPECT_FALSE(fs::exists(copy / "v1.3.0"));
}
