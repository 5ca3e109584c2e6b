#pragma once
// The guarded install: the Terms and offline gates, the update check, the
// backend's data-safety pre-flight, the download with progress, the stop of
// the backend and the engines with the update guard, the signature check and
// the install. Every failure after the backend was stopped starts it again.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/runtime.h"
#include "core/result.h"
#include "update/update_check.h"
#include "update_guard/update_guard.h"

namespace orven::update {

inline constexpr std::string_view terms_rejection = "Accept the Terms of Use before checking for or installing an update.";
inline constexpr std::string_view offline_rejection =
    "Offline mode is on. Turn it off in Settings to check for or install an update.";
inline constexpr std::string_view blocked_rejection =
    "ORVEN could not finish preparing the update: another process is still using its files. Close any other ORVEN "
    "windows and Ollama if it is running, then try the update again. If it keeps happening, restart your computer "
    "first.";
inline constexpr std::string_view no_report_detail = "the pre-install shutdown step did not complete";
inline constexpr std::string_view install_running_rejection = "An update is already being installed.";

// What the install needs of the other subsystems. for_app() gives the real
// operations; tests replace some of them.
struct InstallOps {
    std::function<void(PlainThread)> stop_managed_ollama;
    std::function<void(PlainThread)> shutdown_backend;
    std::function<void(PlainThread)> stop_private_engine;
    std::function<UpdateGuardReport()> run_guard;
    std::function<Result<bool>(PlainThread)> start_backend_locked;
    std::function<void()> arm_crash_watch;
    // Tells the page when the started backend is ready, as at the first
    // start; true when the start spawned a new process.
    std::function<void(bool spawned)> wait_for_ready;
    std::function<Unit(std::span<const std::uint8_t>)> install_package;

    static InstallOps for_app(const AppHandle& app, const UpdateSettings& settings);
};

// Null, or the rejection text. When the install goes ahead the shell is asked
// to exit and the answer is null.
Result<nlohmann::json> install_update(PlainThread, App& app, const UpdateSettings& settings, const InstallOps& ops);

// The command body: settings from the build configuration, operations from
// the application.
Result<nlohmann::json> install_update_command(PlainThread, const AppHandle& app);

} // namespace orven::update
