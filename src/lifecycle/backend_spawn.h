#pragma once
// Starting the backend: adopt one that already answers, or spawn our own from
// the install tree with its prepared environment.

#include <filesystem>
#include <optional>

#include "app/app.h"
#include "app/runtime.h"
#include "os/process.h"

namespace orven {

// Adopts a backend that answers /health (starting the adopted-backend watch
// for it) and gives none; otherwise spawns one and gives it, or none when the
// spawn failed. Runs once, on the main thread during set-up.
std::optional<os::Process> ensure_backend(const AppHandle& app, PlainThread thread);

// Spawns <resources>/backend/orven-backend with its working folder, its output
// in backend.log (the previous one kept as backend.prev.log) and its
// environment. Every failure but an unresolvable resource folder is logged;
// the error text comes back without the log prefix.
Result<os::Process> spawn_backend(App& app);

// <folder>/orven-engine, else <folder>/ollama, when it is an existing file.
std::optional<std::filesystem::path> find_engine_exe(const std::filesystem::path& folder);

// find_engine_exe on the folder itself, then on each of its direct
// subfolders, in listing order.
std::optional<std::filesystem::path> find_engine_exe_deep(const std::filesystem::path& folder);

} // namespace orven
