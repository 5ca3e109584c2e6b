#pragma once
// Command start_ollama: starts the local model engine with "serve", its
// environment and its log, keeps the child for the quit-time stop, and
// answers with one JSON text that tells the page what happened.

#include "app/app.h"
#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace orven::engine {

struct StartTimings {
    std::chrono::milliseconds discovery { 12000 };      // wait for the engine executable to appear
    std::chrono::milliseconds discovery_pause { 250 };
    std::chrono::milliseconds probe_timeout { 150 };    // each connect to the private port
    std::chrono::milliseconds start_wait { 6000 };      // wait for a new engine to listen or exit
    std::chrono::milliseconds start_pause { 200 };
};

// The answer text, e.g. {"success":true,"pid":42}, or the system's error text
// when the spawn failed for another reason than a missing program. Blocks its
// thread for the waits; the command runs it as a task.
Result<std::string> start_ollama(App& app, std::uint32_t num_threads, bool intel_gpu, std::uint32_t num_gpu,
    const StartTimings& timings = {});

} // namespace orven::engine
