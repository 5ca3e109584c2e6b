#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include "support/update_fixtures.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

// A shell stand-in that says which tree it was started from. The marker is
// written whole and then renamed, so a reader never sees it half written.
std::string shell_script(const fs::path& marker, const std::string& version)
{
    return "#!/bin/sh\necho " + version + " > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
}

// A child that has ended but is not reaped yet, so its pid cannot be taken
// by another process while the helper waits on it.
pid_t ended_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    siginfo_t info;
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    return pid;
}

class UpdateHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = dir / "install";
        marker = dir / "started";
        fs::create_directories(install / "lib");
        write_file(install / "orven", shell_script(marker, "old"));
        fs::permissions(install / "orven", fs::perms(0755));
        write_file(install / "version", "old");
        fs::create_directories(dir / "data");
    }

    json good_tree(const std::string& shell = "")
    {
        return json::array({
            { { "name", "orven" }, { "content", shell.empty() ? shell_script(marker, "new") : shell }, { "mode", 0755 } },
            { { "name", "version" }, { "content", "new" } },
            { { "name", "lib" }, { "type", "dir" } },
            { { "name", "lib/libx.so" }, { "content", "library" } },
            { { "name", "lib64" }, { "type", "symlink" }, { "link", "lib" } },
            { { "name", "lib/libx.so.1" }, { "type", "hardlink" }, { "link", "lib/libx.so" } },
        });
    }

    // Builds the package into a staging folder and runs the helper on it.
    int apply(const json& entries, bool gzip = true)
    {
        staging = dir / "data" / "update-staging-test";
        fs::create_directories(staging);
        write_file(dir / "entries.json", entries.dump());
        package = staging / (gzip ? "package.tar.gz" : "package.tar");
        EXPECT_EQ(run_program({ "/usr/bin/python3", standin("make_tar.py"), package, dir / "entries.json" }), 0);
        pid_t shell = ended_pid();
        int rc = run_program({ ORVEN_UPDATE_HELPER, "--wait-pid", std::to_string(shell), "--package", package,
            "--install-dir", install, "--shell", "orven", "--log", dir / "data" / "update_helper.log" });
        waitpid(shell, nullptr, 0);
        return rc;
    }

    // The tree whose shell started, once it has.
    std::string started()
    {
        for (int i = 0; i < 1500 && !fs::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = read_file(marker);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // Folders beside the install folder other than those the test made.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(".install"))
                names.push_back(e.path().filename());
        return names;
    }

    TempDir dir;
    fs::path install, marker, staging, package;
};

TEST_F(UpdateHelper, SwapsInTheNewTreeAndStartsIt)
{
    for (bool gzip : { true, false }) {
        SetUp();
        fs::remove(marker);
        ASSERT_EQ(apply(good_tree(), gzip), 0) << read_file(dir / "data" / "update_helper.log");
        EXPECT_EQ(started(), "new");
        EXPECT_EQ(read_file(install / "version"), "new");
        EXPECT_EQ(fs::read_symlink(install / "lib64"), "lib");
        EXPECT_EQ(read_file(install / "lib/libx.so.1"), "library");
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(fs::exists(staging));
    }
}

TEST_F(UpdateHelper, APidTakenByAnotherProcessIsNotWaitedFor)
{
    // A live process under the pid, but not the one that started at the
    // given time: the shell has gone, so the helper goes ahead at once.
    pid_t stranger = fork();
    if (stranger == 0) {
        execl("/bin/sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    staging = dir / "data" / "update-staging-test";
    fs::create_directories(staging);
    write_file(dir / "entries.json", good_tree().dump());
    package = staging / "package.tar.gz";
    ASSERT_EQ(run_program({ "/usr/bin/python3", standin("make_tar.py"), package, dir / "entries.json" }), 0);
    int rc = run_program({ ORVEN_UPDATE_HELPER, "--wait-pid", std::to_string(stranger), "--wait-start", "1", "--package",
        package, "--install-dir", install, "--shell", "orven" });
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(started(), "new");
}

TEST_F(UpdateHelper, RefusedPackagesKeepTheOldTree)
{
    struct Case {
        const char* name;
        json extra;     // appended to a good tree
        const char* reason;
    } cases[] = {
        { "dot-dot entry", { { { "name", "../evil" }, { "content", "x" } } }, "path leaves the tree" },
        { "nested dot-dot", { { { "name", "lib/../../evil" }, { "content", "x" } } }, "path leaves the tree" },
        { "absolute path", { { { "name", "/tmp/orven-evil" }, { "content", "x" } } }, "absolute path" },
        { "link out of the tree", { { { "name", "lib/out" }, { "type", "symlink" }, { "link", "../../evil" } } }, "link points out" },
        { "absolute link", { { { "name", "out" }, { "type", "symlink" }, { "link", "/etc" } } }, "link points out" },
        { "climb after a name", { { { "name", "up" }, { "type", "symlink" }, { "link", "lib64/../.." } } }, "link points out" },
        { "file through a link", { { { "name", "lib64/evil" }, { "content", "x" } } }, "runs through a link" },
        { "hard link out", { { { "name", "h" }, { "type", "hardlink" }, { "link", "../install/version" } } }, "path leaves the tree" },
        // Names that read as harmless up to a NUL byte, which the system
        // calls treat as the end: "..\0/evil" is "../evil" to them.
        { "NUL in a name", { { { "name", "harmless" }, { "content", "x" }, { "pax", { { "path", "..\0/evil"s } } } } },
            "NUL byte in a name" },
        { "NUL in a link target", { { { "name", "up" }, { "type", "symlink" }, { "link", "lib" }, { "pax", { { "linkpath", "..\0"s } } } } },
            "NUL byte in a link target" },
        { "NUL in a hard link target",
            { { { "name", "h" }, { "type", "hardlink" }, { "link", "version" },
                { "pax", { { "linkpath", "..\0/install/version"s } } } } },
            "NUL byte in a link target" },
    };
    for (const auto& c : cases) {
        fs::remove(marker);
        json entries = good_tree();
        for (auto& e : c.extra)
            entries.push_back(e);
        EXPECT_EQ(apply(entries), 1) << c.name;
        EXPECT_EQ(started(), "old") << c.name;
        EXPECT_EQ(read_file(install / "version"), "old") << c.name;
        EXPECT_FALSE(fs::exists(dir / "evil")) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/orven-evil")) << c.name;
        EXPECT_TRUE(leftovers().empty()) << c.name;
        EXPECT_NE(read_file(dir / "data" / "update_helper.log").find(c.reason), std::string::npos) << c.name;
    }
}

TEST_F(UpdateHelper, ModesAreNormalisedSoNoOtherAccountCanWriteTheTree)
{
    json entries = good_tree();
    entries.push_back({ { "name", "open" }, { "type", "dir" }, { "mode", 0777 } });
    entries.push_back({ { "name", "open/tool" }, { "content", "x" }, { "mode", 06777 } });
    entries.push_back({ { "name", "open/data" }, { "content", "x" }, { "mode", 0666 } });
    entries.push_back({ { "name", "shut" }, { "type", "dir" }, { "mode", 0500 } });
    ASSERT_EQ(apply(entries), 0) << read_file(dir / "data" / "update_helper.log");
    auto mode = [&](const char* name) { return static_cast<int>(fs::status(install / name).permissions() & fs::perms::mask); };
    EXPECT_EQ(mode("open"), 0755);
    EXPECT_EQ(mode("open/tool"), 0755);
    EXPECT_EQ(mode("open/data"), 0644);
    EXPECT_EQ(mode("shut"), 0755);
    EXPECT_EQ(mode("version"), 0644);
}

TEST_F(UpdateHelper, ANewShellThatCannotStartIsRolledBack)
{
    // Executable but not a program: exec fails after the swap.
    ASSERT_EQ(apply(good_tree("not a program\n")), 1);
    EXPECT_EQ(started(), "old");
    EXPECT_EQ(read_file(install / "version"), "old");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_NE(read_file(dir / "data" / "update_helper.log").find("the new shell did not start"), std::string::npos);

    // A package without a shell is refused before the swap.
    fs::remove(marker);
    json no_shell = good_tree();
    no_shell.erase(0);
    EXPECT_EQ(apply(no_shell), 1);
    EXPECT_EQ(started(), "old");
}

} // namespace
} // namespace orven::test
