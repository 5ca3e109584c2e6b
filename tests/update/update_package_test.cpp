/*
 * Runs the packaging script and the update helper as child processes and judges them by exit codes
 * and the files they leave. The first test packs and signs a small tree, passes the result through
 * the updater's own manifest parser and signature check, then has the helper apply it over an
 * installed tree and waits for the new program to write a marker. The second gives the script one
 * unsuitable link per case and expects a refusal that leaves neither package nor manifest. The
 * steps of the first test depend on each other in order, so the early ones are asserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include "update/manifest.h"
#include "update/minisign.h"
#include "support/update_fixtures.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

// A release made by the packaging script verifies with the updater's own
// check and is applied by the helper, absolute links turned into files.
TEST(UpdatePackage, ScriptOutputVerifiesAndApplies)
{
    TempDir dir;
    auto key = make_minisign_key(dir.path());
    auto tree = dir / "build";
    auto marker = dir / "started";
    fs::create_directories(tree / "backend" / "_internal" / "lib");
    // The text goes to a .tmp name and is then renamed, because the test polls for the marker's
    // existence and could otherwise read it while it is still empty.
    write_file(tree / "orven", "#!/bin/sh\necho new > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n");
    fs::permissions(tree / "orven", fs::perms(0755));
    fs::copy_file(ORVEN_UPDATE_HELPER, tree / "orven-update-helper");
    write_file(tree / "backend" / "_internal" / "lib" / "mod.py", "x = 1\n");
    // This target is relative and resolves inside the tree, so it is expected to stay a link after
    // the install. The absolute one below has to arrive as a regular file.
    fs::create_directory_symlink("lib", tree / "backend" / "_internal" / "lib64");
    fs::create_symlink("/bin/true", tree / "backend" / "_internal" / "python3");
    write_file(tree / "CMakeCache.txt", "build files stay out");
    // What the tree gathered on this machine stays here too.
    write_file(tree / "backend" / "_internal" / "orven-capabilities.json", "{}");
    fs::create_directories(tree / "backend" / "_internal" / "check-caches" / "mypy");
    write_file(tree / "backend" / "_internal" / "check-caches" / "mypy" / "x.json", "{}");

    ASSERT_EQ(run_program({ "/usr/bin/python3", fs::path(ORVEN_SOURCE_DIR) / "scripts" / "make-update-package.py", "--tree", tree,
                  "--version", "0.3.0", "--key", key.secret_file, "--url", "https://updates.example/p.tar.gz", "--out",
                  dir / "out" }),
        0);
    auto manifest = update::parse_manifest(read_file(dir / "out" / "latest.json"), "linux-x86_64");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version_text, "0.3.0");
    auto package_path = dir / "out" / "orven-0.3.0-linux-x86_64.tar.gz";
    std::string package = read_file(package_path);
    // The key and the signature both arrive as base64 text and either decoding can fail, so both
    // are checked before they are dereferenced.
    auto public_key = update::decode_public_key_base64(key.public_base64);
    auto signature = update::base64_decode(manifest->signature);
    ASSERT_TRUE(public_key && signature);
    EXPECT_TRUE(update::verify_minisign(
        { reinterpret_cast<const std::uint8_t*>(package.data()), package.size() }, *signature, *public_key));

    // Applied over an installed tree.
    auto install = dir / "install";
    // The installed tree starts with nothing but a one-line program, so whatever is found under
    // backend later came out of the package.
    fs::create_directories(install);
    write_file(install / "orven", "#!/bin/sh\n");
    fs::permissions(install / "orven", fs::perms(0755));
    fs::create_directories(dir / "data" / "update-staging-x");
    fs::copy_file(package_path, dir / "data" / "update-staging-x" / "package.tar");
    // The shell stand-in has ended but is not reaped, so its pid stays its own.
    pid_t gone = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    if (gone == 0)
        _exit(0);
    siginfo_t info;
    // WNOWAIT blocks until the child has ended but leaves it as a zombie. A plain wait would free
    // the pid, and the helper could then be waiting on an unrelated process.
    waitid(P_PID, static_cast<id_t>(gone), &info, WEXITED | WNOWAIT);
    int rc = run_program({ ORVEN_UPDATE_HELPER, "--wait-pid", std::to_string(gone), "--package",
        dir / "data" / "update-staging-x" / "package.tar", "--install-dir", install, "--shell", "orven" });
    waitpid(gone, nullptr, 0);
    ASSERT_EQ(rc, 0);
    // The helper may return before the program it started has written anything, so this allows up
    // to 1500 x 10 ms, or 15 seconds.
    for (int i = 0; i < 1500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(marker), "new\n");
    // symlink_status looks at the entry itself. Plain is_regular_file(path) follows links and
    // would also accept a link that still points to /bin/true.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "backend" / "_internal" / "python3")));
    EXPECT_TRUE(fs::is_symlink(install / "backend" / "_internal" / "lib64"));
    EXPECT_EQ(read_file(install / "backend" / "_internal" / "lib64" / "mod.py"), "x = 1\n");
    EXPECT_FALSE(fs::exists(install / "CMakeCache.txt"));
    EXPECT_FALSE(fs::exists(install / "backend" / "_internal" / "orven-capabilities.json"));
    EXPECT_FALSE(fs::exists(install / "backend" / "_internal" / "check-caches"));
}

// A tree the helper would refuse is never signed: a link that leaves it is
// refused by name, and an absolute link is packed as the file it names or
// refused, never left as an empty folder.
TEST(UpdatePackage, TreesWithLinksThatCannotBeAppliedAreNotPacked)
{
    // The reason is a fragment of the message the script must print. "../../outside" in backend
    // climbs to the tree's root and then one above it, and ".." at the top is already the parent.
    // "lib/../.." is refused as well, although plain counting ends at the root itself.
    struct Case {
        const char* name;
        fs::path link;      // inside the tree
        fs::path target;
        const char* reason;
    } cases[] = {
        { "relative link out", "backend/out", "../../outside", "leaves the tree" },
        { "climb after a name", "backend/up", "lib/../..", "leaves the tree" },
        { "climb from the top", "backend", "..", "leaves the tree" },
        { "absolute link to a folder", "backend/lib", "/usr/lib", "names a folder" },
        { "absolute link to nothing", "backend/gone", "/nonexistent/orven-x", "names nothing" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto key = make_minisign_key(dir.path());
        auto tree = dir / "build";
        fs::create_directories(tree);
        write_file(tree / "orven", "#!/bin/sh\n");
        fs::copy_file(ORVEN_UPDATE_HELPER, tree / "orven-update-helper");
        fs::create_directories((tree / c.link).parent_path());
        // A symlink can be created whether or not its target exists, which the case that names
        // nothing relies on.
        fs::create_symlink(c.target, tree / c.link);
        auto out = dir / "out";
        auto said = dir / "said";
        auto script = fs::path(ORVEN_SOURCE_DIR) / "scripts" / "make-update-package.py";
        // The shell sends error output to the same place as normal output, so the refusal text
        // ends up in the file read below. "$0" is the interpreter and "$@" the untouched
        // arguments, and exec makes the script's exit code the one returned.
        int rc = run_program({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", "/usr/bin/python3", script, "--tree", tree,
                                 "--version", "0.3.0", "--key", key.secret_file, "--url", "https://updates.example/p.tar.gz",
                                 "--out", out },
            said);
        EXPECT_NE(rc, 0) << c.name;
        EXPECT_FALSE(fs::exists(out / "orven-0.3.0-linux-x86_64.tar.gz")) << c.name;
        EXPECT_FALSE(fs::exists(out / "latest.json")) << c.name;
        std::string text = read_file(said);
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.link.string()), std::string::npos) << c.name << ": " << text;
    }
}

} // namespace
} // namespace orven::test
