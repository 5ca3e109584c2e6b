// The host's desktop services against stand-in services on a private session
// bus (tests/standins/desktop_bus.py) and a temporary default-handler entry
// that records what it was asked to open.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "host/host_internal.h"
#include "os/process.h"
#include "support/temp_dir.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Filled in by DesktopEnvironment before the first test runs. All tests share this folder, so
// files such as opened.txt keep growing from one test to the next.
fs::path g_root;

// A file that does not exist yet gives an empty list. The tests rely on this when they count
// opened.txt before anything has been opened.
std::vector<std::string> read_lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits for something another process writes; the wait ends as soon as it is
// there.
template<class Pred>
bool eventually(Pred pred)
{
    // 500 rounds of 10 ms allow about five seconds. The check after the loop covers what arrived
    // during the last sleep.
    for (int i = 0; i < 500; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// A private bus and a default handler for mailto:, https: and folders, set
// up before GIO reads the environment.
class DesktopEnvironment : public testing::Environment {
public:
    // The data and config variables point into the temporary folder, and XDG_DATA_DIRS names a
    // folder that is not created, so handlers installed on the machine are not found there.
    void SetUp() override
    {
        m_root.emplace("orven-desktop-bus");
        g_root = m_root->path();
        fs::create_directories(g_root / "data" / "applications");
        fs::create_directories(g_root / "config");
        ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (g_root / "none").c_str(), 1);

        auto recorder = g_root / "record-open";
        // The script appends each argument it receives as a line of its own to opened.txt. The
        // stream is a temporary and closes at the end of the statement, so the script is complete
        // before anything runs it.
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << (g_root / "opened.txt").string() << "\n";
        // A newly written file has no execute permission, and the handler entry starts this script
        // directly.
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(g_root / "data" / "applications" / "orven-test-opener.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string() << " %u\n"
            << "MimeType=x-scheme-handler/mailto;x-scheme-handler/https;inode/directory;\n";
        // The desktop entry says which types the recorder can handle; this list makes it the
        // default for the same three.
        std::ofstream(g_root / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=orven-test-opener.desktop\n"
            << "x-scheme-handler/https=orven-test-opener.desktop\ninode/directory=orven-test-opener.desktop\n";

        // The bus dies with the test process, however that ends.
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        // The daemon prints its address on descriptor 1, which is the write end of the pipe here,
        // so the address can be read without knowing it beforehand.
        auto bus = os::Process::spawn({ .executable = "/usr/bin/dbus-daemon",
            .arguments = { "--nofork", "--print-address=1", "--config-file=" ORVEN_SESSION_BUS_CONF },
            .environment = os::current_environment(), .standard_output = os::Stdio::to_fd(pipe_fds[1]),
            .standard_error = os::Stdio::null(), .die_with_parent = true });
        ::close(pipe_fds[1]);
        std::string address;
        char c;
        // Reads byte by byte up to the end of the first line. The parent's own write end was
        // closed just before, so a daemon that exits early brings the end of the pipe instead of
        // an endless wait.
        while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
            address.push_back(c);
        ::close(pipe_fds[0]);
        // The variable is set when the daemon started and also gave an address; otherwise the
        // environment is left as it was.
        if (bus && !address.empty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            m_bus = std::move(*bus);
        }
    }
    void TearDown() override
    {
        // The daemon is stopped and waited for before its folder is removed.
        if (m_bus)
            (void)m_bus->kill(SIGTERM), (void)m_bus->wait();
        m_root.reset();
    }

private:
    std::optional<test::TempDir> m_root;
    std::optional<os::Process> m_bus;
};

// The initialiser runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership and deletes the object, so it must not be deleted here.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The host application without a window or an event loop: enough for the
// services that only talk to the bus and the default handler.
std::shared_ptr<host::HostApp> make_host_app()
{
    host::Builder builder;
    return builder.build(config::AppContext { .product_name = "ORVEN", .identifier = "com.orven.app" });
}

class DesktopBus : public testing::Test {
protected:
    std::shared_ptr<host::HostApp> app = make_host_app();

    void start(std::vector<std::string> flags = {})
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
        // The counter is static and outlives the fixture object, so two tests cannot read each
        // other's journal: the first start uses journal-1.jsonl, the next journal-2.jsonl.
        journal = g_root / ("journal-" + std::to_string(++m_count) + ".jsonl");
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        std::vector<std::string> args { ORVEN_DESKTOP_BUS_STANDIN, journal.string() };
        args.insert(args.end(), flags.begin(), flags.end());
        auto spawned = os::Process::spawn({ .executable = "/usr/bin/python3", .arguments = args, .environment = os::current_environment(),
            .standard_output = os::Stdio::to_fd(pipe_fds[1]), .standard_error = os::Stdio::inherit(), .die_with_parent = true });
        ::close(pipe_fds[1]);
        ASSERT_TRUE(spawned) << spawned.error().message;
        m_standin = std::move(*spawned);
        char ready[16] = {};
        ASSERT_GT(::read(pipe_fds[0], ready, sizeof ready - 1), 0) << "the stand-in did not start";
        ::close(pipe_fds[0]);
    }
    void TearDown() override
    {
        if (m_standin)
            (void)m_standin->kill(SIGKILL), (void)m_standin->wait();
    }

    std::vector<json> entries(std::string_view kind)
    {
        std::vector<json> out;
        for (const auto& line : read_lines(journal)) {
            auto entry = json::parse(line, nullptr, false);
            if (entry.value("kind", "") == kind)
                out.push_back(entry);
        }
        return out;
    }

    // Takes the number of lines counted before the opening and returns what came after: with 2
    // before and 3 now, the last one. The count has to be taken before the call under test, or a
    // quick handler's line would be missed.
    std::vector<std::string> opened_since(std::size_t before)
    {
        // The result is not needed: after a timeout the list below is empty, and the caller's
        // comparison fails.
        eventually([&] { return read_lines(g_root / "opened.txt").size() > before; });
        auto lines = read_lines(g_root / "opened.txt");
        return { lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end() };
    }

    fs::path journal;

private:
    std::optional<os::Process> m_standin;
    static inline int m_count = 0;
};

TEST_F(DesktopBus, NotificationBodiesAreShownAsWritten)
{
    start();
    ASSERT_TRUE(app->show_notification("Export ready", "sales <Q1> & \"costs\".csv"));
    auto shown = entries("notify");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "Export ready");
    // The service reads markup, so the outside text arrives escaped.
    EXPECT_EQ(shown[0]["body"], "sales &lt;Q1&gt; &amp; &quot;costs&quot;.csv");
}

// With this flag the "<" arrives as it is, while the test above gets it as "&lt;": the escaping
// depends on the service that is running.
TEST_F(DesktopBus, PlainTextServicesGetTheBodyUnchanged)
{
    start({ "--plain-text" });
    ASSERT_TRUE(app->show_notification("T", "a < b"));
    EXPECT_EQ(entries("notify").at(0)["body"], "a < b");
}

TEST_F(DesktopBus, ARefusedNotificationIsAnErrorWithTheServiceText)
{
    start({ "--refuse-notifications" });
    // The text searched for below comes from the service, so show_notification has to wait for its
    // reply before it returns.
    auto refused = app->show_notification("T", "B");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("notifications are switched off"), std::string::npos) << refused.error().message;
}

TEST_F(DesktopBus, LauncherProgressStates)
{
    start();
    host::WebWindow window(*app, config::main_window);
    using S = ProgressStatus;
    // The percentage is divided by 100 without a cap, so 150 is sent as 1.5. Indeterminate and
    // None both send 0.0 and differ in visibility, and Error alone sets urgent.
    const std::pair<ProgressBar, json> cases[] = {
        { { S::Normal, 42 }, { { "progress", 0.42 }, { "progress-visible", true }, { "urgent", false } } },
        { { S::Normal, 150 }, { { "progress", 1.5 }, { "progress-visible", true }, { "urgent", false } } },
        { { S::Indeterminate, std::nullopt }, { { "progress", 0.0 }, { "progress-visible", true }, { "urgent", false } } },
        { { S::Error, 50 }, { { "progress", 0.5 }, { "progress-visible", true }, { "urgent", true } } },
        { { S::None, std::nullopt }, { { "progress", 0.0 }, { "progress-visible", false }, { "urgent", false } } },
    };
    for (const auto& [bar, _] : cases)
        ASSERT_TRUE(window.set_progress_bar(bar));
    // The updates may reach the journal after set_progress_bar has returned, hence the wait for
    // all five. They are then compared by index, so they must also arrive in the order they were
    // sent.
    ASSERT_TRUE(eventually([&] { return entries("launcher").size() == std::size(cases); }));
    auto heard = entries("launcher");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(heard[i]["app_uri"], "application://com.orven.app.desktop");
        EXPECT_EQ(heard[i]["properties"], cases[i].second) << i;
    }
}

TEST_F(DesktopBus, RevealShowsTheItemInTheFileManager)
{
    start();
    // The space in the name shows that the path is turned into a proper URI, with %20 in its
    // place.
    auto item = g_root / "report Q1.csv";
    std::ofstream(item) << "x";
    ASSERT_TRUE(app->reveal_item(item.string()));
    auto asked = entries("show_items");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["uris"], json::array({ "file://" + g_root.string() + "/report%20Q1.csv" }));

    auto missing = app->reveal_item((g_root / "gone.csv").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(DesktopBus, WithoutAFileManagerRevealOpensTheFolderNeverTheItem)
{
    start({ "--no-file-manager" });
    auto item = g_root / "tool.sh";
    // Opening this script instead of its folder could run it, and it would then create the file
    // "ran", whose absence is checked at the end.
    std::ofstream(item) << "#!/bin/sh\ntouch " << (g_root / "ran").string() << "\n";
    fs::permissions(item, fs::perms::owner_all);
    auto before = read_lines(g_root / "opened.txt").size();
    ASSERT_TRUE(app->reveal_item(item.string()));
    // The handler gets local folders as paths.
    EXPECT_EQ(opened_since(before), std::vector<std::string> { g_root.string() });
    EXPECT_FALSE(fs::exists(g_root / "ran"));
}

TEST_F(DesktopBus, DefaultHandlerOpensLinksAndFolders)
{
    start();
    auto before = read_lines(g_root / "opened.txt").size();
    ASSERT_TRUE(app->open_with_default_handler("mailto:team@example.org?subject=Hello"));
    EXPECT_EQ(opened_since(before), std::vector<std::string> { "mailto:team@example.org?subject=Hello" });

    // Counted again, so that the mailto line recorded above is not part of the second result.
    before = read_lines(g_root / "opened.txt").size();
    ASSERT_TRUE(app->open_with_default_handler(g_root.string()));
    EXPECT_EQ(opened_since(before), std::vector<std::string> { g_root.string() });

    // A folder that does not exist is reported as a failure to the caller.
    EXPECT_FALSE(app->open_with_default_handler((g_root / "no-such-folder").string()));
}

} // namespace
} // namespace orven
