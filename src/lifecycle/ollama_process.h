#pragma once
// The managed record of the local model engine the shell spawned itself: one
// instance for the whole process, reached through the App.
//
// Lock order: stop_done before child.

#include <optional>

#include "core/guarded.h"
#include "os/process.h"

namespace orven {

struct OllamaProcess {
    // The engine process start_ollama spawned; taken by the quit-time stop.
    Guarded<std::optional<os::Process>> child;

    // The quit-time engine stop already ran since the last engine or backend
    // start. The stop holds this lock for its whole run; start_ollama and
    // start_backend reset it.
    Guarded<bool> stop_done;
};

} // namespace orven
