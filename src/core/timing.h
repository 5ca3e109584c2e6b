#pragma once
// Every time-out, pause and limit of the backend supervision, in one table.
// Production uses the defaults; tests shrink them so that a ten-minute ceiling
// or a ten-second restart delay runs in a moment. Log and user texts keep
// their literal numbers either way.

#include <chrono>

namespace orven {

using std::chrono::milliseconds;

struct LifecycleTiming {
    // Per-request time-outs.
    milliseconds health_timeout { 1000 };
    milliseconds token_timeout { 2000 };
    milliseconds shell_pid_timeout { 5000 };
    milliseconds shutdown_request_timeout { 3000 };
    milliseconds checkpoint_timeout { 5000 };
    milliseconds ollama_stop_timeout { 5000 };
    milliseconds in_flight_timeout { 3000 };
    milliseconds watch_alerts_timeout { 5000 };

    // Readiness wait.
    milliseconds boot_poll_pause { 500 };
    milliseconds boot_ceiling { 600'000 };
    milliseconds boot_stall_limit { 60'000 };
    milliseconds boot_progress_spacing { 2000 };
    milliseconds boot_owner_check_spacing { 2000 };
    unsigned boot_recovery_after_failed_polls = 10;

    // Crash watch and automatic restart.
    milliseconds crash_watch_poll { 1000 };
    milliseconds restart_first_delay { 2000 };
    milliseconds restart_second_delay { 10'000 };
    milliseconds crash_window { 600'000 };

    // Adopted-backend watch.
    milliseconds adopted_probe_pause { 500 };
    unsigned adopted_probe_count = 60;

    // Backend shutdown.
    milliseconds shutdown_exit_wait { 13'000 };
    milliseconds shutdown_poll { 100 };
};

// The table in force. Read it afresh at each use; never cache a value.
const LifecycleTiming& lifecycle_timing();

// Replaces the table; tests call it before they start anything.
void set_lifecycle_timing_for_tests(const LifecycleTiming& timing);

} // namespace orven
