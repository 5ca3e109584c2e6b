/*
 * Drives install_update from the manifest request to the swapped program tree, against a scripted
 * backend, a local HTTPS server and a really signed package. The fixture builds the old tree, the
 * new package and two manifests; a test then writes the backend's script, starts the backend and
 * sets the routes before it calls install_update. Results are read from outside: the answer, the
 * app's events, the backend's pid and the version file in the tree. The helper is given the pid of
 * a forked sleep as the shell's, so the test decides when the shell has ended.
 */
#include <gtest/gtest.h>

#include <future>

#include "config/updater.h"
#include "lifecycle/backend_shutdown.h"
#include "support/supervision_world.h"
#include "update/install_update.h"
#include "update/package_install.h"
#include "support/update_fixtures.h"

namespace orven::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class InstallUpdate : public orven::test::SupervisionWorld {
protected:
    void SetUp() override
    {
        SupervisionWorld::SetUp();
        // A sweep after an adopted backend must stay inside this test's tree:
        // the folder of the test executable holds every other test.
        set_shutdown_install_dir_for_tests(m_tree);
        key = test::make_minisign_key(keys.path());
        // The new shell writes this file under a .tmp name and moves it into place, so a test that
        // sees it exist can read it whole.
        marker = m_root / "started";
        fs::copy_file(ORVEN_UPDATE_HELPER, m_tree / "orven-update-helper");
        write_file(m_tree / "version", "old");

        // The new build: a shell that tells it started, and its version.
        test::write_file(keys / "entries.json",
            json::array({ { { "name", "orven" }, { "content", "#!/bin/sh\necho new > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n" }, { "mode", 0755 } },
                { { "name", "version" }, { "content", "new" } } })
                .dump());
        test::run_program({ "/usr/bin/python3", test::standin("make_tar.py"), keys / "package.tar.gz", keys / "entries.json" });
        server.put_file("package.tar.gz", test::read_file(keys / "package.tar.gz"));
        auto good = test::base64(test::minisign_sign(key, keys / "package.tar.gz"));
        // `wrong` is a genuine signature by the same key over another file, so bad.json fails on
        // the match with the package, not on a malformed signature.
        test::write_file(keys / "other", "another package");
        auto wrong = test::base64(test::minisign_sign(key, keys / "other"));
        for (auto [name, sig] : { std::pair { "good.json", good }, std::pair { "bad.json", wrong } })
            server.put_file(name, json { { "version", "9.0.0" }, { "url", server.url("/package.tar.gz") }, { "signature", sig } }.dump());

        settings.data_dir = resolve_data_dir();
        settings.updater.endpoints = { server.url("/latest.json") };
        settings.updater.pubkey = key.public_base64;
        settings.updater.current_version = "0.2.14";
        settings.updater.target = "linux-x86_64";
        settings.updater.max_package_bytes = 1 << 20;
        settings.updater.ca_file = server.ca_file();
        settings.test_endpoint = server.url("/latest-test.json");
        // Shorter than the 3000 ms delay of the time-out case, so that request runs out of time
        // after one second.
        settings.gates.preflight = 1000ms;
    }

    void TearDown() override
    {
        // The guard matters: kill with pid -1 would signal all processes the test is allowed to
        // signal.
        if (shell_stand_in > 0) {
            ::kill(shell_stand_in, SIGKILL);
            ::waitpid(shell_stand_in, nullptr, 0);
        }
        SupervisionWorld::TearDown();
    }

    static void write_file(const fs::path& p, const std::string& s) { test::write_file(p, s); }
    std::string read_file_version() { return orven::test::slurp(m_tree / "version"); }

    // Scenarios calls this again on a tree where an earlier case already put the files, hence
    // overwrite_existing.
    void make_probes()
    {
        for (auto rel : config::update_guard_probes) {
            fs::create_directories((m_tree / rel).parent_path());
            fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", m_tree / rel, fs::copy_options::overwrite_existing);
        }
    }

    // Keeps the steps from for_app but replaces the package install, pointing it at the test tree.
    // Call it once per test or case: a call forks a new sleep and overwrites shell_stand_in, so an
    // earlier one must be reaped first.
    InstallOps ops()
    {
        auto o = InstallOps::for_app(m_app, settings);
        // The helper waits for a stand-in of the shell's process, which the
        // test ends once the shell was asked to exit.
        shell_stand_in = fork();
        if (shell_stand_in == 0) {
            execl("/bin/sleep", "sleep", "30", nullptr);
            _exit(127);
        }
        o.install_package = [this](std::span<const std::uint8_t> bytes) {
            return install_package(bytes, { .install_dir = m_tree, .data_dir = settings.data_dir, .shell_pid = shell_stand_in,
                                              .exit_shell = [this] { m_app->exit(0); } });
        };
        return o;
    }

    // Folds neighbouring repeats, so the expected lists do not depend on how many progress events
    // a download sends: update-progress, update-progress, update-installing becomes
    // update-progress, update-installing. A pre-flight event carries its state, as in
    // update-preflight:checking, so a change of state stays a separate entry.
    std::vector<std::string> update_events()
    {
        std::vector<std::string> names;
        for (auto& e : m_app->events())
            if (e.event.starts_with("update-")) {
                std::string name = e.event;
                if (e.event == "update-preflight")
                    name += ":" + e.payload["state"].get<std::string>();
                if (names.empty() || names.back() != name)
                    names.push_back(name);
            }
        return names;
    }

    test::TempDir keys;
    test::MinisignKey key;
    test::UpdateServer server;
    UpdateSettings settings;
    fs::path marker;
    pid_t shell_stand_in = -1;
};

json gates(bool accepted, bool offline, json preflight_route)
{
    return { { "token", "tok" },
        { "routes",
            { { "GET /legal/status", { { "body", accepted ? R"({"accepted_version":"1.0"})" : "{}" } } },
                { "GET /settings/offline", { { "body", json { { "data", { { "enabled", offline } } } }.dump() } } },
                { "POST /system/update-preflight", preflight_route } } } };
}

TEST_F(InstallUpdate, Scenarios)
{
    const json preflight_ok = { { "body", R"({"success":true,"data":{"safe":true}})" } };
    enum class Backend { Untouched, Restarted };
    // The rows stop the install at later and later steps. `answer` holds either a value or the
    // exact refusal text; the blanks around "backup running" in the script show that the reason is
    // trimmed. A pre-flight that times out lets the install go on: a 3000 ms delay against the
    // 1000 ms limit still gives update-preflight:ok, and the bad signature is what ends it.
    struct Case {
        const char* name;
        json script;
        const char* manifest;   // nullptr: 204
        bool probes;
        std::expected<json, std::string> answer;
        std::vector<std::string> events;
        Backend backend;
    } cases[] = {
        { "terms refused", gates(false, false, preflight_ok), "good.json", true, std::unexpected(std::string(terms_rejection)), {},
            Backend::Untouched },
        { "offline", gates(true, true, preflight_ok), "good.json", true, std::unexpected(std::string(offline_rejection)), {},
            Backend::Untouched },
        { "no update", gates(true, false, preflight_ok), nullptr, true, json(nullptr), {}, Backend::Untouched },
        { "pre-flight blocked", gates(true, false, { { "status", 500 }, { "body", R"({"data":{"safe":false,"reason":" backup running "}})" } }),
            "good.json", true, std::unexpected(std::string("backup running")), { "update-preflight:checking", "update-blocked" },
            Backend::Untouched },
        { "pre-flight times out, then a bad signature", gates(true, false, { { "delay_ms", 3000 } }), "bad.json", true,
            std::unexpected(std::string("the package signature does not verify")),
            { "update-preflight:checking", "update-preflight:ok", "update-progress", "update-installing" }, Backend::Restarted },
        { "guard not clear", gates(true, false, preflight_ok), "good.json", false, std::unexpected(std::string(blocked_rejection)),
            { "update-preflight:checking", "update-preflight:ok", "update-progress", "update-installing", "update-blocked" },
            Backend::Restarted },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_script(c.script);
        pid_t before = start_own_backend();
        // Earlier cases left their probes in the tree, so the case without them has to delete the
        // folder, not merely skip the copy.
        if (c.probes)
            make_probes();
        else
            fs::remove_all(m_tree / "backend" / "_internal");
        server.set_routes({ { "/latest.json", c.manifest ? json { { "file", c.manifest } } : json { { "status", 204 } } },
            { "/package.tar.gz", { { "file", "package.tar.gz" } } } });
        auto events_before = m_app->events().size();

        auto answer = install_update(PlainThread::current(), *m_app, settings, ops());
        if (c.answer) {
            EXPECT_EQ(answer.has_value(), true) << (answer ? "" : answer.error().message);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message, c.answer.error());
        }
        auto names = update_events();
        EXPECT_EQ(names, c.events);
        EXPECT_EQ(m_app->events().size() - events_before >= c.events.size(), true);
        // 0 stands for no child. The check against 0 below is needed because a backend that was
        // stopped and not restarted would also differ from `before`.
        pid_t after = backend().child_pid().value_or(0);
        if (c.backend == Backend::Untouched) {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(m_app->events("backend-ready").empty());
        } else {
            EXPECT_NE(after, before);
            EXPECT_NE(after, 0);
            EXPECT_TRUE(orven::test::eventually([&] { return listening(); }));
            // The page is told when the restarted backend is ready.
            EXPECT_TRUE(m_app->wait_for("backend-ready")) << shell_log();
        }
        EXPECT_EQ(read_file_version(), "old");

        // Next case: a fresh backend and event list. The shutdown keeps the
        // crash watch of a restarted backend from starting another one.
        orven::shutdown_backend(m_app, PlainThread::current());
        // Waits until the old backend no longer answers, so that it cannot satisfy the next case's
        // listening() check.
        EXPECT_TRUE(orven::test::eventually([&] { return !listening(); }));
        kill(shell_stand_in, SIGKILL);
        waitpid(shell_stand_in, nullptr, 0);
        shell_stand_in = -1;
        // A new app starts without events, which update_events and the backend-ready checks rely
        // on, since they read the whole list.
        m_app = std::make_shared<orven::test::FakeLifecycleApp>();
        m_app->resources = m_tree;
        m_app->manage(std::make_shared<BackendProcess>());
        m_app->manage(std::make_shared<OllamaProcess>());
    }
    EXPECT_TRUE(logged("[ORVEN] updater BLOCKED before NSIS ran (#329):\ninstall dir: "));
    EXPECT_TRUE(logged("[ORVEN] #460: updater blocked — restarted backend sidecar"));
    EXPECT_TRUE(logged("[ORVEN] #307 item 9: could not reach the backend for the updater preflight ("));
    EXPECT_TRUE(logged("[ORVEN] updater BLOCKED by the data-safety preflight (#307 item 9): backup running"));
}

TEST_F(InstallUpdate, SuccessSwapsTheTreeAndStartsTheNewShell)
{
    write_script(gates(true, false, { { "body", R"({"data":{"safe":true}})" } }));
    start_own_backend();
    make_probes();
    server.set_routes({ { "/latest.json", { { "file", "good.json" } } }, { "/package.tar.gz", { { "file", "package.tar.gz" } } } });

    auto o = ops();
    auto answer = install_update(PlainThread::current(), *m_app, settings, o);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(m_app->events("update-blocked").empty());
    EXPECT_FALSE(listening());   // the backend stays stopped for the install

    // The shell exits; the helper applies the package and starts the new one.
    // The stand-in is reaped only at the end, so its pid stays its own while
    // the helper waits on it.
    ::kill(shell_stand_in, SIGKILL);
    // The new shell is started from the swapped tree, so once its marker exists the version file
    // can be read without another wait.
    EXPECT_TRUE(orven::test::eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(orven::test::slurp(marker), "new\n");
    EXPECT_EQ(read_file_version(), "new");
    // Nothing of the user's data went with the old tree.
    EXPECT_TRUE(fs::exists(resolve_data_dir() / "shell.log"));
}

TEST_F(InstallUpdate, ASecondInstallIsRefusedWhileOneRuns)
{
    write_script(gates(true, false, { { "delay_ms", 800 }, { "body", R"({"data":{"safe":false}})" } }));
    start_own_backend();
    server.set_routes({ { "/latest.json", { { "file", "good.json" } } } });
    // Well above the 800 ms delay, so the first install receives the answer safe:false and not a
    // time-out, which would let it go on.
    settings.gates.preflight = 3000ms;
    auto o = ops();
    auto first = std::async(std::launch::async, [&] { return install_update(PlainThread::current(), *m_app, settings, o); });
    // Shows that the first install is under way; without this wait the second call might get in
    // first and be the one accepted.
    ASSERT_TRUE(m_app->wait_for("update-preflight"));
    auto second = install_update(PlainThread::current(), *m_app, settings, o);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, install_running_rejection);
    auto done = first.get();
    ASSERT_FALSE(done);
    // The scripted body refuses without a reason, so the default text is expected.
    EXPECT_EQ(done.error().message, preflight_default_reason);
}

} // namespace
} // namespace orven::update
