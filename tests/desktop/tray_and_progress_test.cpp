/*
 * Checks how a progress number and an optional state word become a taskbar state, and which tray
 * and launch events bring the window forward. The conversion is a plain function tested by a
 * table, and set_progress is then seen to pass its result to the main window. The reveal tests
 * count the requests the fake window recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/tray_and_progress.h"
#include "support/fake_desktop_app.h"

namespace orven {
namespace {

using S = ProgressStatus;
constexpr auto none = std::nullopt;

// One row of the table: the two inputs, then the expected result. An empty value means that the
// bar gets no number, which is not the same as 0.
struct ProgressCase {
    double progress;
    std::optional<std::string> state;
    ProgressStatus status;
    std::optional<std::uint64_t> value;
};

TEST(ProgressBarFor, StateTable)
{
    // The number is multiplied by 100 and cut, not rounded: 0.999 gives 99. There is no cap at
    // 100, but results too large for 64 bits stop at the highest value. A negative number gives no
    // value, and without a known state it hides the bar, as NaN does. State words are
    // case-sensitive, and an unknown one such as "paused" acts as if absent.
    const ProgressCase cases[] = {
        { 0.42, none, S::Normal, 42 },
        { 0.999, none, S::Normal, 99 },
        { 1.5, none, S::Normal, 150 },
        { 0, none, S::Normal, 0 },
        { -1, none, S::None, none },
        { -1, "normal", S::Normal, none },
        { 0.5, "normal", S::Normal, 50 },
        { 0.5, "error", S::Error, 50 },
        { -0.5, "error", S::Error, none },
        { 0.5, "indeterminate", S::Indeterminate, none },
        { -1, "indeterminate", S::Indeterminate, none },
        { 0.5, "none", S::None, none },
        { 0.5, "Normal", S::Normal, 50 },
        { 0.5, "paused", S::Normal, 50 },
        { -0.5, "paused", S::None, none },
        { 1e30, none, S::Normal, std::numeric_limits<std::uint64_t>::max() },
        { std::numeric_limits<double>::infinity(), "error", S::Error, std::numeric_limits<std::uint64_t>::max() },
        { std::nan(""), none, S::None, none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << " " << c.state.value_or("(absent)"));
        auto bar = progress_bar_for(c.progress, c.state);
        EXPECT_EQ(bar.status, c.status);
        EXPECT_EQ(bar.value, c.value);
    }
}

TEST(SetProgress, GoesToTheMainWindowOnly)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    set_progress(app, 0.5, std::nullopt);   // no window: nothing to do
    auto window = std::make_shared<test::FakeDesktopWindow>();
    app->main_window = window;
    set_progress(app, 0.42, std::nullopt);
    // The call made before the window existed was not kept for later, so only one entry is found.
    ASSERT_EQ(window->progress.size(), 1u);
    EXPECT_EQ(window->progress[0].value, 42u);
}

TEST(TrayAndSecondInstance, ShowAndSecondLaunchRevealTheWindow)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    auto window = std::make_shared<test::FakeDesktopWindow>();
    app->main_window = window;
    on_tray_menu_event(app, "show");
    on_tray_menu_event(app, "Show");
    on_tray_menu_event(app, "settings");
    on_second_instance(app, { "orven", "--flag" }, "/tmp");
    // Six requests are two reveals, one from "show" and one from the second launch. "Show" and
    // "settings" add nothing, so menu ids are matched exactly.
    EXPECT_EQ(window->requests(), (std::vector<std::string> { "unminimize", "show", "focus", "unminimize", "show", "focus" }));
}

TEST(PendingMenuRoute, NothingIsParked)
{
    EXPECT_EQ(take_pending_menu_route(), std::nullopt);
}

} // namespace
} // namespace orven
