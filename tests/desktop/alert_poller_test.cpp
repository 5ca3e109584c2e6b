#include <gtest/gtest.h>

#include <fstream>

#include "desktop/alert_poller.h"
#include "desktop/notifications.h"
#include "support/fake_desktop_app.h"
#include "support/standin_runner.h"

namespace orven {
namespace {

TEST(FormatMetricValue, Table)
{
    // Values are rounded to two decimals and trailing zeros are dropped, so 84.9999999999 becomes
    // 85.00 and then "85". The sign survives the rounding, which is why -0.004 gives "-0". 0.375
    // is an exact tie like 0.125, but here the even digit lies above, giving 0.38. Whole numbers
    // beyond the 64-bit range end at its limits.
    const std::pair<double, const char*> cases[] = {
        { 85.0, "85" },
        { 84.9999999999, "85" },
        { 0.8, "0.8" },
        { 0.8234, "0.82" },
        { 72.5, "72.5" },
        { 10.001, "10" },
        { 0.004, "0" },
        { -0.004, "-0" },
        { -3.0, "-3" },
        { -2.5, "-2.5" },
        { 0.125, "0.12" },   // an exact binary tie goes to the even digit
        { 0.375, "0.38" },
        { 1e30, "9223372036854775807" },
        { -1e30, "-9223372036854775808" },
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(format_metric_value(value), text) << value;
}

// No items give no text at all, so there is nothing to show. One item names its dataset and both
// scores, and from two on the title turns plural; the body for three gives just the count.
TEST(WatchAlertText, OneItemNamesItManyOnlyCount)
{
    EXPECT_EQ(watch_alert_text({}), std::nullopt);
    auto one = watch_alert_text({ { "sales", "model_accuracy", 0.91, 0.84 } });
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first, "Watched metric dropped");
    EXPECT_EQ(one->second, "sales's model accuracy dropped from 0.91 to 0.84. Open ORVEN to see what changed.");
    // The comparison with model_accuracy is exact: the capitalised spelling and the empty detail
    // both fall back to "health score".
    for (const char* detail : { "health", "", "Model_accuracy" })
        EXPECT_EQ(watch_alert_text({ { "s", detail, 80, 72.5 } })->second,
            "s's health score dropped from 80 to 72.5. Open ORVEN to see what changed.");
    auto three = watch_alert_text({ { "a", "", 1, 0 }, { "b", "", 1, 0 }, { "c", "", 1, 0 } });
    EXPECT_EQ(three->first, "Watched metrics dropped");
    EXPECT_EQ(three->second, "3 watched metrics dropped while ORVEN was in the background. Open ORVEN to see what changed.");
}

using nlohmann::json;

class AlertPoll : public testing::Test {
protected:
    void SetUp() override { test::test_port(); }

    // The body is passed as a string and not as JSON, so a test can also send a reply that does
    // not parse.
    json route(int status, const std::string& body)
    {
        return { { "routes", { { "POST /activity/watch-alerts/check", { { "status", status }, { "body", body }, { "content_type", "application/json" } } } } } };
    }

    // poll_watch_alerts needs a Task, so it runs on a worker while the test thread blocks. Because
    // of that wait the body may capture by reference, and the checks after poll() see its finished
    // effects.
    void poll()
    {
        std::promise<void> done;
        spawn_task([&](Task& task) {
            poll_watch_alerts(app, task);
            done.set_value();
        });
        done.get_future().get();
    }

    // value() with a default lets journal entries without an event or a path pass through the
    // filter without an exception.
    std::vector<json> alert_requests(const test::Backend& backend)
    {
        std::vector<json> out;
        for (const auto& e : backend.journal())
            if (e.value("event", "") == "request" && e.value("path", "") == "/activity/watch-alerts/check")
                out.push_back(e);
        return out;
    }

    test::DataHome home;
    std::shared_ptr<test::FakeDesktopApp> app = std::make_shared<test::FakeDesktopApp>();
};

const std::string one_drop = R"({"success":true,"data":{"items":[{"dataset_name":"sales","detail":"model_accuracy","from_score":0.91,"to_score":0.84}]}})";

TEST_F(AlertPoll, ShowsOneNotificationInTheBackgroundAndSendsTheTokenOnlyWhenThereIsOne)
{
    test::Backend backend(home, route(200, one_drop));
    poll();   // no window at all: in the background
    ASSERT_EQ(app->notification_count(), 1u);
    EXPECT_EQ(app->notifications[0].first, "Watched metric dropped");
    EXPECT_FALSE(watch_alerts_blocked());

    std::filesystem::create_directories(home.data_dir());
    // Written between the two polls while the same backend keeps running, so the token has to be
    // looked up again for the second one. The spaces and the newline around it must not reach the
    // header.
    std::ofstream(home.data_dir() / "server.token") << "  s3cret\n";
    poll();
    auto requests = alert_requests(backend);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0]["headers"].contains("x-orven-token"));
    EXPECT_EQ(requests[1]["headers"]["x-orven-token"], "s3cret");
    EXPECT_EQ(requests[1]["method"], "POST");
    EXPECT_EQ(app->notification_count(), 2u);
}

// The request still goes out while the window has the focus, but its drop is not kept for later:
// after the second poll the count is 1 and not 2.
TEST_F(AlertPoll, DropsAreDiscardedWhileTheWindowHasTheFocus)
{
    test::Backend backend(home, route(200, one_drop));
    auto window = std::make_shared<test::FakeDesktopWindow>();
    window->focused = true;
    app->main_window = window;
    poll();
    EXPECT_EQ(alert_requests(backend).size(), 1u);
    EXPECT_EQ(app->notification_count(), 0u);

    window->focused = false;   // another application in front
    poll();
    EXPECT_EQ(app->notification_count(), 1u);
}

TEST_F(AlertPoll, EveryFailureIsSilent)
{
    // The 401 and 500 replies and the one with success false carry valid items, so they show that
    // the items alone do not lead to a notification. The last reply has from_score as a string, a
    // wrong type inside an otherwise good item.
    const std::pair<int, std::string> replies[] = {
        { 401, one_drop },
        { 500, one_drop },
        { 200, "not json" },
        { 200, R"({"success":false,"data":{"items":[{"dataset_name":"s","detail":"","from_score":1,"to_score":0}]}})" },
        { 200, R"({"success":true,"data":null})" },
        { 200, R"({"success":true,"data":{"items":[]}})" },
        { 200, R"({"success":true,"data":{"items":[{"dataset_name":"s","detail":"","from_score":"1","to_score":0}]}})" },
    };
    testing::internal::CaptureStderr();
    for (const auto& [status, body] : replies) {
        // A new backend per reply keeps each journal to one request. It ends with the loop body,
        // which is why the poll after the loop finds nobody listening.
        test::Backend backend(home, route(status, body));
        poll();
        EXPECT_EQ(alert_requests(backend).size(), 1u) << body;
    }
    poll();   // nothing listens any more
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(app->notification_count(), 0u);
}

} // namespace
} // namespace orven
