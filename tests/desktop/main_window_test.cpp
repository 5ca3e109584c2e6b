/*
 * Drives the main window's life through a fake app: closing it to the background, revealing it,
 * asking whether it is in the background, and rebuilding it. Work meant for the event loop waits
 * in the fake's queue until run_queued is called, so the tests look at the window's recorded
 * requests before and after that call. The close tests also depend on a marker file in the data
 * directory, which decides whether the notice is shown. The rebuild tests need a second thread,
 * because one has to serve the queue while the other rebuilds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/main_window.h"
#include "support/fake_desktop_app.h"
#include "core/data_dir.h"
#include "support/temp_dir.h"

namespace orven {
namespace {

namespace fs = std::filesystem;

// Points the data directory at a fresh temporary folder for one test.
class MainWindow : public testing::Test {
protected:
    // Runs once the members below exist, so m_home already names the temporary folder. The
    // variable belongs to the whole process, and this fixture does not put the old value back.
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        app->main_window = window;
    }

    WindowEvent close_request()
    {
        // The callback only counts, which lets a test tell a close that was held back (1) from one
        // left alone (0).
        return { .kind = WindowEvent::Kind::CloseRequested, .label = "main", .focused = false, .prevent_close = [this] { ++prevented; } };
    }

    // The notice is shown from a thread of its own.
    std::size_t notifications_after_settling()
    {
        // Waits up to 200 times 10 ms, about two seconds, for a first notice. A test that expects
        // none spends the whole of that time here.
        for (int i = 0; i < 200 && app->notification_count() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The extra pause gives a second, unwanted notice time to arrive and be counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return app->notification_count();
    }

    // Has to stay above m_home, since members are initialised in the order of declaration and
    // m_home copies its path.
    test::TempDir m_tmp { "orven-desktop" };
    fs::path m_home = m_tmp.path();
    int prevented = 0;
    std::shared_ptr<test::FakeDesktopApp> app = std::make_shared<test::FakeDesktopApp>();
    std::shared_ptr<test::FakeDesktopWindow> window = std::make_shared<test::FakeDesktopWindow>();
};

TEST_F(MainWindow, FirstCloseDestroysAfterTheHandlerAndShowsTheNoticeOnce)
{
    // This file records that the notice has been given. SetUp has already moved the data
    // directory, so the path lies in the temporary folder and does not exist at the first close.
    auto marker = resolve_data_dir() / "background_close_notice";
    testing::internal::CaptureStderr();
    on_main_window_event(app, close_request());
    auto log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(prevented, 1);
    EXPECT_TRUE(window->requests().empty()) << "the destroy must wait for the event loop";
    // The handler only queues the destroy. This call plays the event loop's next turn, and the
    // request appears only then.
    app->run_queued();
    EXPECT_EQ(window->requests(), std::vector<std::string> { "destroy" });
    EXPECT_EQ(log, "[ORVEN] #599 window closed \xE2\x80\x94 backend and tray keep running\n");

    std::ifstream in(marker);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "1");
    ASSERT_EQ(notifications_after_settling(), 1u);
    EXPECT_EQ(app->notifications[0].first, "ORVEN is still running");
    EXPECT_EQ(app->notifications[0].second, background_notice_body);

    testing::internal::CaptureStderr();
    on_main_window_event(app, close_request());
    testing::internal::GetCapturedStderr();
    // The count runs on from the first close, so 1 means that the second close added nothing. As
    // it is already above zero, the polling loop ends at once and only the 50 ms pause can catch a
    // late notice.
    EXPECT_EQ(notifications_after_settling(), 1u);
}

TEST_F(MainWindow, UnwritableMarkerMeansNoNoticeAtAnyClose)
{
    // A data directory below a plain file can never be created, whoever runs
    // the test.
    std::ofstream(m_home / "plain") << "not a folder";
    ::setenv("XDG_DATA_HOME", (m_home / "plain").c_str(), 1);
    // If the marker cannot be stored, a shown notice would come back at every close, so none is
    // shown at all. Two rounds prove that this holds again the second time, while the window is
    // still destroyed at each close.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        on_main_window_event(app, close_request());
        testing::internal::GetCapturedStderr();
        app->run_queued();
    }
    EXPECT_EQ(window->requests(), (std::vector<std::string> { "destroy", "destroy" }));
    EXPECT_EQ(notifications_after_settling(), 0u);
}

TEST_F(MainWindow, EventsOfOtherWindowsAreIgnored)
{
    auto event = close_request();
    // The label begins with "main", so a comparison by prefix would wrongly accept it.
    event.label = "main2";
    on_main_window_event(app, event);
    app->run_queued();
    EXPECT_EQ(prevented, 0);
    EXPECT_TRUE(window->requests().empty());
}

TEST_F(MainWindow, RevealBringsAnExistingWindowForward)
{
    reveal_main_window(app);
    EXPECT_EQ(window->requests(), (std::vector<std::string> { "unminimize", "show", "focus" }));

    // A failed request does not stop the ones after it.
    window->fail_request = "unminimize";
    reveal_main_window(app);
    // Three requests from the first call and three from the second: the fake records the failing
    // one as well, and "show" and "focus" still follow it.
    EXPECT_EQ(window->requests().size(), 6u);
}

TEST_F(MainWindow, InBackgroundUnlessFocused)
{
    EXPECT_FALSE(main_window_in_background(app));
    window->focused = false;
    EXPECT_TRUE(main_window_in_background(app));
    // An empty value stands for a focus state that cannot be told. It counts as background, and so
    // does having no window at all.
    window->focused.reset();
    EXPECT_TRUE(main_window_in_background(app));
    app->main_window.reset();
    EXPECT_TRUE(main_window_in_background(app));
}

// An App whose event loop builds the window the rebuild asks for.
class BuildingApp : public test::FakeDesktopApp {
public:
    Result<std::shared_ptr<Window>> create_window(std::string_view label) override
    {
        if (refuse)
            return fail("a window labelled main already exists");
        // The same window is kept twice: main_window serves the code under test, and built keeps
        // the fake's own type so that a test can read its requests.
        main_window = built = std::make_shared<test::FakeDesktopWindow>(std::string(label));
        return main_window;
    }
    std::shared_ptr<test::FakeDesktopWindow> built;
    bool refuse = false;
};

// Runs the rebuild on a worker thread while the calling thread serves the queue, and returns all
// that was logged. On a single thread nothing would drain the queue until the rebuild had
// returned.
std::string rebuild_with_event_loop(const std::shared_ptr<BuildingApp>& app)
{
    testing::internal::CaptureStderr();
    // Written by the worker and read by the loop below, so it has to be atomic.
    std::atomic<bool> done { false };
    std::thread worker([&] {
        rebuild_main_window(app);
        done = true;
    });
    while (!done) {
        app->run_queued();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    // Work queued after the loop's last drain but before the worker finished would be lost without
    // this final turn, and with it the log lines it writes.
    app->run_queued();
    return testing::internal::GetCapturedStderr();
}

TEST(RebuildMainWindow, BuildsShowsFocusesHardensAndClamps)
{
    auto app = std::make_shared<BuildingApp>();
    auto log = rebuild_with_event_loop(app);
    ASSERT_TRUE(app->built);
    EXPECT_EQ(app->built->requests(), (std::vector<std::string> { "show", "focus" }));
    // Only the fixed start of the log is compared, because a measured time follows it and differs
    // from run to run.
    EXPECT_TRUE(log.starts_with("[ORVEN] rebuild_main_window start\n[ORVEN] rebuild_main_window build() returned after ")) << log;
    // The fake window has no webview, so this step fails. The clamp line and the closing "end ok"
    // line are still expected, which shows that the failure does not end the rebuild.
    EXPECT_NE(log.find("[ORVEN] #3782: with_webview failed: no webview\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ORVEN] #4980: clamp "), std::string::npos) << log;
    EXPECT_NE(log.find("[ORVEN] rebuild_main_window end ok after "), std::string::npos) << log;
}

TEST(RebuildMainWindow, RefusedBuildLogsTheFailureLine)
{
    auto app = std::make_shared<BuildingApp>();
    app->refuse = true;
    auto log = rebuild_with_event_loop(app);
    EXPECT_NE(log.find("[ORVEN] failed to rebuild main window after "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms: a window labelled main already exists\n"), std::string::npos) << log;
    // A refused build must not also report success, so the log has the failure line and no "end
    // ok".
    EXPECT_EQ(log.find("end ok"), std::string::npos);
}

} // namespace
} // namespace orven
