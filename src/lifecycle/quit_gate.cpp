#include "lifecycle/quit_gate.h"

#include <mutex>

#include "lifecycle/backend_client.h"
#include "lifecycle/backend_shutdown.h"
#include "core/guarded.h"
#include "lifecycle/lifecycle_state.h"
#include "core/shell_log.h"
#include "core/timing.h"

namespace orven {
namespace {

using Summary = std::vector<InFlightSummaryItem>;

// A prompt parked for a main window that is being rebuilt; the rebuilt page
// fetches it with take_pending_quit_prompt.
Guarded<std::optional<Summary>> PENDING_QUIT_PROMPT;

Guarded<QuitGateHooks> g_hooks;

QuitGateHooks hooks() { return *g_hooks.lock(); }

bool main_window_exists(const AppHandle& app) { return app->get_window("main") != nullptr; }

void reveal_main_window(const AppHandle& app)
{
    if (auto reveal = hooks().reveal_main_window) {
        reveal(app);
        return;
    }
    if (auto window = app->get_window("main")) {
        (void)window->show();
        (void)window->unminimize();
        (void)window->set_focus();
    }
}

// Any failure of the check counts as "nothing to wait for": a backend that
// cannot answer must not hold the quit back. None of these is logged.
std::optional<Summary> in_flight_summary(const std::optional<std::string>& token, Task& task)
{
    auto reply = task.await_blocking([&](PlainThread thread) {
        return send_backend_request(thread,
            { .method = HttpMethod::Get,
                .path = "/system/in-flight-work",
                .timeout = lifecycle_timing().in_flight_timeout,
                .token = token });
    });
    if (!reply || reply->status < 200 || reply->status > 299)
        return std::nullopt;
    auto envelope = read_in_flight_envelope(reply->body);
    if (!envelope || !envelope->success || !envelope->data || !envelope->data->in_flight
        || envelope->data->summary.empty())
        return std::nullopt;
    return std::move(envelope->data->summary);
}

} // namespace

void install_quit_gate_hooks(QuitGateHooks hooks) { *g_hooks.lock() = std::move(hooks); }

nlohmann::json in_flight_summary_json(const Summary& items)
{
    auto list = nlohmann::json::array();
    for (const auto& item : items)
        list.push_back({ { "label", item.label }, { "count", item.count } });
    return list;
}

void request_quit(const AppHandle& app)
{
    std::optional<Summary> shown_again;
    {
        auto state = QUIT_STATE.lock();
        if (state->phase == QuitPhase::Idle) {
            state->phase = QuitPhase::Deciding;
        } else if (state->phase == QuitPhase::Deciding && state->prompt) {
            shown_again = *state->prompt;
        } else {
            return;
        }
    }

    if (!shown_again) {
        auto token = read_backend_token();
        spawn_task([app, token = std::move(token)](Task& task) { quit_in_flight_check(app, token, task); });
        return;
    }

    if (main_window_exists(app)) {
        reveal_main_window(app);
        app->emit("quit-in-flight", in_flight_summary_json(*shown_again));
        return;
    }
    *PENDING_QUIT_PROMPT.lock() = std::move(*shown_again);
    // Revealing rebuilds the window; its page fetches the parked list.
    reveal_main_window(app);
}

void quit_in_flight_check(const AppHandle& app, std::optional<std::string> token, Task& task)
{
    QuitDecisionGuard guard;
    guard.arm();

    auto summary = in_flight_summary(token, task);
    if (!summary) {
        guard.disarm();
        begin_quit(app);
        return;
    }

    // The prompt is stored without looking at the phase: a cancel that came
    // while the request ran is settled by the next transition.
    QUIT_STATE.lock()->prompt = *summary;

    if (main_window_exists(app)) {
        guard.disarm();
        reveal_main_window(app);
        app->emit("quit-in-flight", in_flight_summary_json(*summary));
        return;
    }

    // No page to ask: the native dialog decides, and the phase stays Deciding
    // without a prompt until it answers.
    QUIT_STATE.lock()->prompt.reset();
    std::string message = "ORVEN is still finishing " + describe_in_flight_work(*summary)
        + ": quitting now stops that part-way.";
    guard.disarm();
    app->ask("Quit ORVEN?", std::move(message), "Quit ORVEN", "Keep working",
        [app](bool confirmed) { quit_in_flight_answer(app, confirmed); });
}

void quit_in_flight_answer(const AppHandle& app, bool confirmed)
{
    if (confirmed)
        begin_quit(app);
    else
        reopen_quit_gate();
}

std::vector<std::string> format_in_flight_items(const Summary& items)
{
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts.push_back(item.label + " (" + std::to_string(item.count) + ")");
    return texts;
}

std::string describe_in_flight_work(const Summary& items)
{
    auto texts = format_in_flight_items(items);
    if (texts.empty())
        return "some work";
    std::string out = texts.front();
    for (size_t i = 1; i < texts.size(); ++i)
        out += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return out;
}

void begin_quit(const AppHandle& app)
{
    {
        auto state = QUIT_STATE.lock();
        state->phase = QuitPhase::Quitting;
        state->prompt.reset();
    }
    app->emit("saving-state", true);
    auto started = spawn_thread("quit-worker", [app](PlainThread thread) { quit_worker(app, thread); });
    if (!started) {
        // Without a worker the gate would stay Quitting with nothing left to
        // end the process. Exiting still stops the backend and the engine:
        // the exit event runs both stops on the main thread.
        log_line("[ORVEN] quit worker could not start (" + started.error().message + "); exiting directly");
        app->exit(0);
    }
}

void reopen_quit_gate()
{
    auto state = QUIT_STATE.lock();
    if (state->phase != QuitPhase::Quitting)
        state->phase = QuitPhase::Idle;
    state->prompt.reset();
}

std::optional<Summary> take_pending_quit_prompt()
{
    auto parked = PENDING_QUIT_PROMPT.lock();
    std::optional<Summary> taken = std::move(*parked);
    parked->reset();
    return taken;
}

void quit_worker(const AppHandle& app, PlainThread thread)
{
    shutdown_backend(app, thread);
    if (auto stop_engine = hooks().stop_private_engine)
        stop_engine(app, thread);
    app->exit(0);
}

QuitDecisionGuard::~QuitDecisionGuard()
{
    if (!m_armed)
        return;
    log_line("[ORVEN] quit decision ended without a handoff; reopening the gate");
    reopen_quit_gate();
}

void reset_quit_gate_for_tests()
{
    PENDING_QUIT_PROMPT.lock()->reset();
    *g_hooks.lock() = {};
}

} // namespace orven
