#pragma once
// How a spawned backend's exit is recorded: in the session marker the backend
// keeps in the data directory, and, for an exit the shell did not ask for, in
// the event backend-exited to the page.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "os/process.h"

namespace orven {

struct BackendExit {
    // The exit code. A process ended by a signal has no code of its own; it
    // is recorded as 128 plus the signal number, the way a shell reports it.
    std::int32_t code = 0;
    std::optional<std::int32_t> signal;
};

BackendExit backend_exit_from_status(const os::ExitStatus& status);

// "SIGSEGV" and the like for the signals the page knows; none for others.
std::optional<std::string> signal_name(std::int32_t signal);

// Updates the session marker and, unless the exit was intentional, emits
// backend-exited.
void record_backend_exit(App& app, const BackendExit& exit, bool intentional, bool auto_restart);

// {autoRestart, code, duringBoot, signal, signalName}, keys in byte order.
nlohmann::json backend_exit_payload(const BackendExit& exit, bool during_boot, bool auto_restart);

// Sets exit_signal to the signal, or removes the key when there is none.
void record_exit_signal(nlohmann::json& marker, std::optional<std::int32_t> signal);

// <data dir>/logs/session_marker.json
std::filesystem::path session_marker_path();

// Now, in UTC, as RFC 3339 with the fraction of a second when it is not zero
// (up to nine digits, no trailing zeros); empty when it cannot be formatted.
std::string now_rfc3339();

// Applies `change` to the marker object and writes it back, compact with keys
// in byte order. Only an existing file holding a JSON object is changed. The
// new text goes to a temporary file that then replaces the marker, so a crash
// mid-write never leaves it truncated. False when nothing was written.
bool update_session_marker(const std::function<void(nlohmann::json&)>& change);

} // namespace orven
