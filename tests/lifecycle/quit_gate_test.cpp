#include "lifecycle/quit_gate.h"

#include <gtest/gtest.h>

#include "main/dispatcher.h"
#include "lifecycle/backend_shutdown.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/lifecycle_state.h"
#include "core/timing.h"
#include "support/standin_runner.h"
#include "support/fake_app.h"

using namespace orven;
using nlohmann::json;

namespace {

class QuitGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::test_port();
        // The quit's shutdown sweeps after an adopted backend; it must never
        // reach the test binaries' own folder, where other tests run.
        std::filesystem::create_directories(home.root / "install");
        set_shutdown_install_dir_for_tests(home.root / "install");
        fresh_app();
    }
    void TearDown() override
    {
        // A worker of this test must be done before the next one starts.
        if (quitting())
            wait_exit();
    }

    // Also called for each case inside a test, so that the events and exit codes counted there
    // belong to that case alone. A quit under way must have reached its exit before this resets
    // the shared state.
    void fresh_app()
    {
        *QUIT_STATE.lock() = {};
        reset_quit_gate_for_tests();
        app = std::make_shared<test::FakeApp>();
        app->manage(std::make_shared<BackendProcess>());
    }
    bool quitting() { return QUIT_STATE.lock()->phase == QuitPhase::Quitting; }
    // Returns a copy taken under the lock, so the caller can look at phase and prompt without
    // holding it. Two calls may see two different moments.
    QuitState state()
    {
        auto s = QUIT_STATE.lock();
        return *s;
    }
    // The exit code comes after the shutdown work, so it is later than the change to Quitting.
    bool wait_exit()
    {
        return app->wait_for([](auto& a) { return !a.exit_codes.empty(); }, 30);
    }
    int emitted(std::string_view event)
    {
        return app->locked([&](auto& a) {
            int n = 0;
            for (auto& e : a.emitted)
                n += e.event == event;
            return n;
        });
    }
    // Goes through the whole list so that the latest match wins. An event that was not emitted
    // gives a null value.
    json last_payload(std::string_view event)
    {
        return app->locked([&](auto& a) {
            json p;
            for (auto& e : a.emitted)
                if (e.event == event)
                    p = e.payload;
            return p;
        });
    }
    // The answer is written to a local through a reference, so this suits only commands that
    // answer before handle_invoke returns. The quit commands used here do. A rejection comes back
    // as a string starting with "reject: ".
    json invoke(std::string name)
    {
        json answer;
        Invocation call { .command = name };
        call.respond = [&](std::expected<json, std::string> r) { answer = r ? *r : json("reject: " + r.error()); };
        EXPECT_TRUE(handle_invoke(app, call));
        return answer;
    }

    test::DataHome home;
    std::shared_ptr<test::FakeApp> app;
};

const json one_item = json::parse(R"([{"label":"Model training","count":2}])");

} // namespace

TEST_F(QuitGate, CommitsAtOnceWhenTheCheckGivesNothingToWaitFor)
{
    auto timing = lifecycle_timing();
    // Shortened to 300 ms so that the case with a reply after 1500 ms runs into the time-out
    // quickly.
    timing.in_flight_timeout = std::chrono::milliseconds(300);
    set_lifecycle_timing_for_tests(timing);

    auto route = [](int status, std::string body, int delay_ms = 0) {
        return json { { "routes", { { "GET /system/in-flight-work",
                                      { { "status", status }, { "body", body }, { "content_type", "application/json" },
                                          { "delay_ms", delay_ms } } } } } };
    };
    struct Case {
        const char* what;
        std::optional<json> script;   // none: no backend at all
    };
    // The 503, the late reply and the "success false" case carry a body that would otherwise
    // report work, so the status, the delay or the flag alone decides. The count 1.5 makes a reply
    // unreadable as it is not a whole number. A check that fails in one of these ways must not
    // keep the user from quitting.
    const std::vector<Case> cases {
        { "no backend", std::nullopt },
        { "nothing in flight", json::object() },
        { "503", route(503, R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"A","count":1}]}})") },
        { "slower than the time-out", route(200, R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"A","count":1}]}})", 1500) },
        { "in flight with an empty summary", route(200, R"({"success":true,"data":{"in_flight":true,"summary":[]}})") },
        { "success false", route(200, R"({"success":false,"data":{"in_flight":true,"summary":[{"label":"A","count":1}]}})") },
        { "unreadable reply", route(200, R"({"success":true,"data":{"in_flight":true,"summary":[{"label":"A","count":1.5}]}})") },
        { "no data", route(200, R"({"success":true})") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_app();
        app->set_window(std::make_shared<test::FakeWindow>());
        std::optional<test::Backend> backend;
        // Lives for one case only and is destroyed after the exit was seen, so the shutdown still
        // finds it running.
        if (c.script)
            backend.emplace(home, *c.script);
        request_quit(app);
        ASSERT_TRUE(wait_exit());
        EXPECT_EQ(app->exit_codes, std::vector<int> { 0 });
        EXPECT_EQ(emitted("saving-state"), 1);
        EXPECT_EQ(last_payload("saving-state"), json(true));
        EXPECT_EQ(emitted("quit-in-flight"), 0);
        EXPECT_TRUE(quitting());
    }
}

TEST_F(QuitGate, InFlightWorkGoesToThePageWhichDecides)
{
    test::Backend backend(home, { { "in_flight", one_item } });
    auto window = std::make_shared<test::FakeWindow>();
    app->set_window(window);

    // A second request while the check runs does nothing: one check only.
    request_quit(app);
    request_quit(app);
    // The check runs on a worker, so the test waits for the first event. It has to be the
    // question, as saving-state is sent only on the commit.
    ASSERT_TRUE(app->wait_for([](auto& a) { return !a.emitted.empty(); }));
    EXPECT_EQ(last_payload("quit-in-flight"), one_item);
    EXPECT_EQ(backend.requests("GET", "/system/in-flight-work"), 1);
    EXPECT_EQ(state().phase, QuitPhase::Deciding);
    ASSERT_TRUE(state().prompt);
    EXPECT_GE(window->shown, 1);

    // Asked again while the page's prompt waits: shown again with the same list.
    request_quit(app);
    // Checked without waiting: with a prompt already in the state no new check is needed, and
    // request_quit shows it again before it returns.
    EXPECT_EQ(emitted("quit-in-flight"), 2);
    EXPECT_EQ(last_payload("quit-in-flight"), one_item);

    // Without a window the prompt is parked for the rebuilt page, once.
    app->set_window(nullptr);
    request_quit(app);
    EXPECT_EQ(emitted("quit-in-flight"), 2);
    EXPECT_EQ(invoke("take_pending_quit_prompt"), one_item);
    EXPECT_EQ(invoke("take_pending_quit_prompt"), json(nullptr));

    // "Keep working" on the page reopens the gate.
    EXPECT_EQ(invoke("quit_cancelled"), json(nullptr));
    EXPECT_EQ(state().phase, QuitPhase::Idle);
    EXPECT_FALSE(state().prompt);

    // Confirming commits for good; a late cancel changes nothing.
    EXPECT_EQ(invoke("confirmed_close"), json(nullptr));
    EXPECT_EQ(invoke("quit_cancelled"), json(nullptr));
    EXPECT_TRUE(quitting());
    ASSERT_TRUE(wait_exit());
    EXPECT_EQ(app->exit_codes, std::vector<int> { 0 });
    EXPECT_EQ(emitted("saving-state"), 1);
    // The worker stopped the (adopted) stand-in gracefully.
    EXPECT_EQ(backend.requests("POST", "/system/shutdown"), 1);
    EXPECT_EQ(backend.requests("POST", "/system/checkpoint"), 0);
}

TEST_F(QuitGate, WithoutAWindowANativeDialogAsks)
{
    // Three items, so the dialog text has both a comma and an "and". No window is set in this
    // test, which is what leads to the dialog.
    test::Backend backend(home,
        { { "in_flight", json::parse(R"([{"label":"A","count":2},{"label":"B","count":1},{"label":"C","count":3}])") } });

    request_quit(app);
    ASSERT_TRUE(app->wait_for([](auto& a) { return a.asked.size() == 1; }));
    // Copied out under the app's lock, because the list grows when the second dialog is asked.
    auto asked = app->locked([](auto& a) { return a.asked.back(); });
    EXPECT_EQ(asked.title, "Quit ORVEN?");
    EXPECT_EQ(asked.text, "ORVEN is still finishing A (2), B (1) and C (3): quitting now stops that part-way.");
    EXPECT_EQ(asked.ok_label, "Quit ORVEN");
    EXPECT_EQ(asked.cancel_label, "Keep working");

    // While the dialog is open: Deciding without a prompt, so neither a quit
    // request nor the window going away changes anything.
    EXPECT_EQ(state().phase, QuitPhase::Deciding);
    EXPECT_FALSE(state().prompt);
    request_quit(app);
    cancel_quit_prompt();
    EXPECT_EQ(state().phase, QuitPhase::Deciding);

    // "Keep working" reopens the gate; a later request runs a new check.
    asked.done(false);
    EXPECT_EQ(state().phase, QuitPhase::Idle);
    request_quit(app);
    ASSERT_TRUE(app->wait_for([](auto& a) { return a.asked.size() == 2; }));
    // One check for each dialog; the request made while the first dialog was open added none.
    EXPECT_EQ(backend.requests("GET", "/system/in-flight-work"), 2);

    // The callback is fetched under the lock but called after its release, since committing the
    // quit makes the app record more events.
    app->locked([](auto& a) { return a.asked.back().done; })(true);
    ASSERT_TRUE(wait_exit());
    EXPECT_TRUE(quitting());
    EXPECT_EQ(emitted("quit-in-flight"), 0);
}

TEST_F(QuitGate, ConfirmedCloseWhileIdleCommitsAtOnce)
{
    // Goes from Idle straight to Quitting, with no check and no question in between.
    begin_quit(app);
    EXPECT_TRUE(quitting());
    ASSERT_TRUE(wait_exit());
    EXPECT_EQ(app->exit_codes, std::vector<int> { 0 });
    // Quitting is final: reopening the gate leads back to Idle only from an undecided quit.
    reopen_quit_gate();
    EXPECT_TRUE(quitting());
}

TEST_F(QuitGate, ACheckThatEndsWithoutAHandoffReopensTheGate)
{
    // The phase is set by hand, as a running check would have left it. When an armed guard goes
    // out of scope the gate reopens; without that, a check that ended early would leave it in
    // Deciding and later requests would do nothing.
    QUIT_STATE.lock()->phase = QuitPhase::Deciding;
    {
        QuitDecisionGuard armed;
        armed.arm();
    }
    EXPECT_EQ(state().phase, QuitPhase::Idle);

    // After disarm the question is in other hands, so the guard must leave Deciding alone. The
    // next test's SetUp clears the phase that stays behind here.
    QUIT_STATE.lock()->phase = QuitPhase::Deciding;
    {
        QuitDecisionGuard handed_off;
        handed_off.arm();
        handed_off.disarm();
    }
    EXPECT_EQ(state().phase, QuitPhase::Deciding);
}

TEST(QuitGateText, InFlightWorkIsJoinedWithCommasAndAnd)
{
    using Items = std::vector<InFlightSummaryItem>;
    // An empty list still gives words that fit into the dialog's sentence. Labels and counts go in
    // as they are: a comma in a label is not escaped, -1 is printed, and an empty label leaves two
    // spaces before "(0)".
    const std::vector<std::pair<Items, std::string>> cases {
        { {}, "some work" },
        { { { "A", 2 } }, "A (2)" },
        { { { "A", 2 }, { "B", 1 } }, "A (2) and B (1)" },
        { { { "A", 2 }, { "B", 1 }, { "C", 3 } }, "A (2), B (1) and C (3)" },
        { { { "Imports, large", -1 }, { "", 0 } }, "Imports, large (-1) and  (0)" },
    };
    for (const auto& [items, text] : cases)
        EXPECT_EQ(describe_in_flight_work(items), text);
}
