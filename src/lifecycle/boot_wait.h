#pragma once
// The readiness wait: decides when the backend is ready and tells the page
// how its boot goes.
//
// It polls GET /health; confirms that a backend the shell did not spawn knows
// this session's token; names a foreign program that holds the port early;
// replaces an adopted backend that never answers with one of its own; turns
// changes of backend.log into backend-boot-progress events with the boot step;
// and gives up after 60 s without log activity or 600 s in all.

#include <cstdint>
#include <optional>
#include <string>

#include "boot_progress/boot_progress.h"
#include "app/app.h"
#include "app/runtime.h"
#include "lifecycle/port_owner.h"

namespace orven {

// Starts backend_boot_wait on a thread of its own. The wait blocks on backend
// requests and the process table for up to ten minutes, so it never occupies
// a worker of the task pool.
void start_backend_boot_wait(const AppHandle& app, bool spawned);

void backend_boot_wait(const AppHandle& app, bool spawned, PlainThread thread);

enum class BootWaitVerdict { KeepWaiting = 0, Stalled = 1, CeilingReached = 2 };

// The last 20 lines of backend.log in the data directory.
std::string backend_log_tail();
std::optional<LogStamp> backend_log_stamp();

// "{headline or port text}\n\nLast log lines:\n{tail}".
std::string boot_failure_text(std::uint16_t port, const std::string& headline, const std::string& tail,
    std::optional<PortOwner> owner, std::optional<std::uint32_t> own_child_pid);

// A native error box titled "ORVEN could not start" that nobody waits for.
void show_startup_error_dialog(App& app, const std::string& text);

} // namespace orven
