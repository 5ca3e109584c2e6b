#pragma once
// The quit gate. A quit first asks the backend what work is still running in
// it; with nothing running (or no usable answer) the quit is committed at once,
// otherwise the user decides: the page shows its own prompt when the main
// window exists, and a native dialog asks when it does not. Once committed the
// gate stays closed, the page is told that saving has begun, and a worker
// thread stops the backend and the private engine and exits with code 0.
//
// The gate's state is QUIT_STATE (lifecycle_state.h) and the parked prompt
// below. Each lock is held only for the read and change of its fields, and the
// two are never held together.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/runtime.h"
#include "lifecycle/backend_replies.h"

namespace orven {

// What the gate needs from the window and engine code, which build on this
// area; start-up installs them. Without a hook, revealing shows, un-minimises
// and focuses window `main` when it exists, and there is no engine to stop.
struct QuitGateHooks {
    std::function<void(const AppHandle&)> reveal_main_window;
    std::function<void(const AppHandle&, PlainThread)> stop_private_engine;
};
void install_quit_gate_hooks(QuitGateHooks hooks);

// Command `request_quit` and the tray item: opens the check, or shows a
// waiting prompt again. Main thread.
void request_quit(const AppHandle& app);

// The check task: asks the backend for its in-flight work and hands the
// decision on. Spawned by request_quit.
void quit_in_flight_check(const AppHandle& app, std::optional<std::string> token, Task& task);

// The native dialog's answer, on the dialog's thread.
void quit_in_flight_answer(const AppHandle& app, bool confirmed);

// "A (2)", one text per item, in list order.
std::vector<std::string> format_in_flight_items(const std::vector<InFlightSummaryItem>& items);

// "some work", "A (2)", "A (2) and B (1)", "A (2), B (1) and C (3)".
std::string describe_in_flight_work(const std::vector<InFlightSummaryItem>& items);

// Commits the quit: Quitting for good, saving-state to the page, and the quit
// worker on a thread of its own. Every call starts a worker; the stops it runs
// happen at most once per backend and engine process.
void begin_quit(const AppHandle& app);

// Command `quit_cancelled`: the gate opens again unless it is quitting.
void reopen_quit_gate();

// Command `take_pending_quit_prompt`: the parked list, once.
std::optional<std::vector<InFlightSummaryItem>> take_pending_quit_prompt();

// The worker's body: backend shutdown, engine stop, exit with code 0.
void quit_worker(const AppHandle& app, PlainThread thread);

// The JSON form of a summary list, as the page receives it.
nlohmann::json in_flight_summary_json(const std::vector<InFlightSummaryItem>& items);

// Held by the running check: armed when the check starts and disarmed just
// before each hand-off. Destroyed while armed (the check ended without handing
// the decision on), it logs and reopens the gate, so no quit stays Deciding
// for ever.
class QuitDecisionGuard {
public:
    QuitDecisionGuard() = default;
    QuitDecisionGuard(const QuitDecisionGuard&) = delete;
    QuitDecisionGuard& operator=(const QuitDecisionGuard&) = delete;
    ~QuitDecisionGuard();
    void arm() { m_armed = true; }
    void disarm() { m_armed = false; }

private:
    bool m_armed = false;
};

// Test hook: forgets the parked prompt and the installed hooks.
void reset_quit_gate_for_tests();

} // namespace orven
