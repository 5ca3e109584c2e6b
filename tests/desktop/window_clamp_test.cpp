/*
 * Checks how a restored main window is brought back into the work area, in two layers:
 * decide_clamp gets plain rectangles from a table, and clamp_main_window runs against a fake app
 * and window. The fixture builds a fresh pair for each test, and the window takes part once a test
 * assigns it to app->main_window. A test then prepares the window, calls clamp() and compares the
 * captured stderr text, the requests sent to the window, or both.
 */
#include <gtest/gtest.h>

#include "desktop/window_clamp.h"
#include "support/fake_desktop_app.h"

namespace orven {
namespace {

using Outcome = ClampDecision::Outcome;

struct ClampCase {
    const char* what;
    ClampInput input;
    Outcome outcome;
    Point position {};
    Size size {};
    bool resize = false;
};

const Rect full_hd { 0, 0, 1920, 1040 };

TEST(DecideClamp, CaseTable)
{
    // A maximized window may overhang by up to 64 px: 2048 is 1920 + 2 * 64 and still passes,
    // while x = -65 falls through to ordinary clamping. On the monitor at x = -1920 a window 1200
    // wide may start between -1920 and -1200, so 100 becomes -1200. The 320 x 240 minimum beats a
    // work area of 200 x 150.
    const ClampCase cases[] = {
        { "restored far left keeps its size", { { -3000, 100 }, { 1200, 800 }, false, full_hd }, Outcome::Clamped, { 0, 100 }, { 1200, 800 }, false },
        { "below the bottom is pulled up to fit", { { 100, 900 }, { 1200, 800 }, false, full_hd }, Outcome::Clamped, { 100, 240 }, { 1200, 800 }, false },
        { "larger than the work area shrinks in place", { { 0, 0 }, { 2500, 1400 }, false, full_hd }, Outcome::Clamped, { 0, 0 }, { 1920, 1040 }, true },
        { "inside stays", { { 10, 10 }, { 1200, 800 }, false, full_hd }, Outcome::InBounds },
        { "exactly filling the work area stays", { { 0, 0 }, { 1920, 1040 }, false, full_hd }, Outcome::InBounds },
        { "maximized with the usual overhang", { { -8, -8 }, { 1936, 1056 }, true, full_hd }, Outcome::MaximizedOnScreen },
        { "maximized at the 64 px limit", { { -64, -64 }, { 2048, 1168 }, true, full_hd }, Outcome::MaximizedOnScreen },
        { "maximized one pixel beyond the limit", { { -65, 0 }, { 1936, 1040 }, true, full_hd }, Outcome::Clamped, { 0, 0 }, { 1920, 1040 }, true },
        { "maximized far off is clamped like any window", { { -100, 0 }, { 1920, 1040 }, true, full_hd }, Outcome::Clamped, { 0, 0 }, { 1920, 1040 }, false },
        { "tiny work area keeps 320 x 240 at its corner", { { 500, 500 }, { 1200, 800 }, false, { 10, 20, 200, 150 } }, Outcome::Clamped, { 10, 20 }, { 320, 240 }, true },
        { "monitor left of the primary one", { { -1500, 50 }, { 1200, 800 }, false, { -1920, 0, 1920, 1040 } }, Outcome::InBounds },
        { "window on the primary, monitor at negative origin", { { 100, 50 }, { 1200, 800 }, false, { -1920, 0, 1920, 1040 } }, Outcome::Clamped, { -1200, 50 }, { 1200, 800 }, false },
        { "above a monitor that starts lower", { { 0, -200 }, { 800, 600 }, false, { 0, 300, 1920, 1040 } }, Outcome::Clamped, { 0, 300 }, { 800, 600 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = decide_clamp(c.input);
        EXPECT_EQ(d.outcome, c.outcome);
        // The other rows leave position, size and resize at their defaults, so these are compared
        // for Clamped alone.
        if (c.outcome != Outcome::Clamped)
            continue;
        EXPECT_EQ(d.position.x, c.position.x);
        EXPECT_EQ(d.position.y, c.position.y);
        EXPECT_EQ(d.size.width, c.size.width);
        EXPECT_EQ(d.size.height, c.size.height);
        EXPECT_EQ(d.resize, c.resize);
    }
}

class ClampMainWindow : public testing::Test {
protected:
    std::string clamp()
    {
        testing::internal::CaptureStderr();
        clamp_main_window(app);
        return testing::internal::GetCapturedStderr();
    }
    std::shared_ptr<test::FakeDesktopApp> app = std::make_shared<test::FakeDesktopApp>();
    std::shared_ptr<test::FakeDesktopWindow> window = std::make_shared<test::FakeDesktopWindow>();
};

TEST_F(ClampMainWindow, OffScreenWindowIsMovedOnlyAndLogged)
{
    app->main_window = window;
    window->position = Point { -3000, 100 };
    auto log = clamp();
    EXPECT_EQ(log,
        "[ORVEN] #772: clamped main window (saw pos {x: -3000, y: 100} size {width: 1200, height: 800} maximized=false "
        "work area {x: 0, y: 0, width: 1920, height: 1040}) -> pos {x: 0, y: 100} size {width: 1200, height: 800}\n");
    // The size already fits, so the exact list also shows that no set_size was sent.
    EXPECT_EQ(window->requests(), std::vector<std::string> { "set_position 0,100" });
}

TEST_F(ClampMainWindow, OversizedWindowIsResizedThenMoved)
{
    app->main_window = window;
    window->size = { 2500, 1400 };
    clamp();
    EXPECT_EQ(window->requests(), (std::vector<std::string> { "set_size 1920x1040", "set_position 0,0" }));
}

TEST_F(ClampMainWindow, UnreadableMaximizedCountsAsNotMaximized)
{
    app->main_window = window;
    // The table accepts this same rectangle as maximized with an overhang; with the flag empty it
    // is measured as an ordinary window, and x = -8 lies outside.
    window->maximized.reset();
    window->position = Point { -8, -8 };
    window->size = { 1936, 1056 };
    auto log = clamp();
    EXPECT_NE(log.find("maximized=false"), std::string::npos) << log;
    EXPECT_NE(log.find("#772: clamped main window"), std::string::npos) << log;
}

TEST_F(ClampMainWindow, SkipsWithTheirOwnLines)
{
    // The steps follow the order of the checks: window, monitor, position, then the maximized
    // state. Each supplies what the one before lacked, so that the next reason to skip is reached.
    EXPECT_EQ(clamp(), "[ORVEN] #4980: clamp skipped, no \"main\" window yet\n");

    app->main_window = window;
    window->monitor.reset();
    EXPECT_EQ(clamp(), "[ORVEN] #772: no monitor info available, leaving window geometry as restored\n");

    window->monitor = Monitor { .work_area = full_hd, .scale_factor = 1 };
    window->position.reset();   // a display server that does not tell positions
    EXPECT_EQ(clamp(), "[ORVEN] #4980: clamp skipped, outer_size/outer_position unreadable\n");

    window->position = Point { -8, -8 };
    window->size = { 1936, 1056 };
    window->maximized = true;
    EXPECT_NE(clamp().find(": maximized and on screen, nothing to do"), std::string::npos);
    // Covers all the calls above: no skip may have touched the window.
    EXPECT_TRUE(window->requests().empty());
}

} // namespace
} // namespace orven
