#pragma once
// Process-wide values that tie the backend's starts, stops and restarts to
// each other and to the quit.
//
// Lock order, for code that holds two locks at once: LIFECYCLE_LOCK, then the
// child slot of BackendProcess, then QUIT_STATE. Only the crash watch takes
// QUIT_STATE while it holds the child slot; nothing takes the child slot or
// LIFECYCLE_LOCK while it holds QUIT_STATE. The shell log's lock is always the
// innermost.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "lifecycle/backend_replies.h"
#include "core/guarded.h"

namespace orven {

// Held around every backend start; the shutdown holds it only while it bumps
// LIFECYCLE_GENERATION.
inline std::mutex LIFECYCLE_LOCK;

// Bumped once by every shutdown_backend call (also one that then skips), never
// lowered. A delayed restart captures it and starts only while it is unchanged.
inline std::atomic<std::uint64_t> LIFECYCLE_GENERATION { 0 };

// A backend child exited without the shell asking it to; cleared by the next
// successful start.
inline std::atomic<bool> EXITED_UNEXPECTEDLY { false };

enum class QuitPhase : std::uint8_t {
    Idle = 0,       // the gate is open
    Deciding = 1,   // an in-flight check runs, or its result waits for the user
    Quitting = 2,   // final: nothing reopens the gate
};

struct QuitState {
    QuitPhase phase = QuitPhase::Idle;
    // The in-flight summary the page was asked to confirm.
    std::optional<std::vector<InFlightSummaryItem>> prompt;
};

// Held only for the read and change of its fields: no request, emission,
// window lookup, thread start or dialog happens under it.
inline Guarded<QuitState> QUIT_STATE;

// Reads the phase under the lock and tests it for Quitting only.
inline bool quit_state_is_quitting() { return QUIT_STATE.lock()->phase == QuitPhase::Quitting; }

// The main window went away: a prompt the page was showing can no longer be
// answered, so the gate reopens. Any other state stays as it is.
inline void cancel_quit_prompt()
{
    auto state = QUIT_STATE.lock();
    if (state->phase == QuitPhase::Deciding && state->prompt) {
        state->phase = QuitPhase::Idle;
        state->prompt.reset();
    }
}

} // namespace orven
