/*
 * Checks the words that the notification calls answer and the single log line a refusal leaves.
 * The fake app accepts or refuses according to notification_error, and the commands are run inside
 * a spawned task because they take a Task argument.
 */
#include <gtest/gtest.h>

#include "desktop/notifications.h"
#include "support/fake_desktop_app.h"

namespace orven {
namespace {

TEST(ShowNotification, AcceptedIsPluginRefusedIsFailedWithOneLogLine)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    testing::internal::CaptureStderr();
    EXPECT_EQ(show_notification(app, "Title", "Body <b>"), "plugin");
    app->notification_error = "org.freedesktop.DBus.Error.ServiceUnknown: no notification daemon";
    EXPECT_EQ(show_notification(app, "Title", "Body"), "failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[ORVEN] notification not shown: org.freedesktop.DBus.Error.ServiceUnknown: no notification daemon\n");
    // The fake records the refused attempt too, so two entries are expected. The tag in the first
    // body arrives unescaped.
    ASSERT_EQ(app->notifications.size(), 2u);
    EXPECT_EQ(app->notifications[0].second, "Body <b>");
}

TEST(NotificationCommands, RunOnTheBlockingPool)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    std::promise<std::vector<std::string>> answers;
    spawn_task([&](Task& task) {
        answers.set_value({ notify(app, task, "a", "b"), notification_permission_state(task), request_notification_permission(task) });
    });
    // get() blocks until the task has set the answers, so the references the task captured are
    // still valid when it uses them.
    EXPECT_EQ(answers.get_future().get(), (std::vector<std::string> { "plugin", "unknown", "unknown" }));
    EXPECT_FALSE(watch_alerts_blocked());
}

} // namespace
} // namespace orven
