#pragma once
// Stops the analysis backend for good or before a restart: asks it to stop by
// itself, asks for a checkpoint when it refuses, gives a backend the shell
// spawned a bounded time to exit and then kills it, and sweeps the install and
// data directories after an adopted backend. Only the first call for each
// backend process does the work; every call bumps LIFECYCLE_GENERATION, so a
// pending automatic restart is called off.

#include <filesystem>
#include <optional>

#include "app/app.h"
#include "app/runtime.h"

namespace orven {

// Blocks the calling plain thread until the backend is stopped. Every failure
// inside is logged or ignored.
void shutdown_backend(const AppHandle& app, PlainThread thread);

// Test hook: the folder swept after an adopted backend instead of the shell's
// own folder (a test binary's folder holds the other tests).
void set_shutdown_install_dir_for_tests(std::optional<std::filesystem::path> dir);

} // namespace orven
