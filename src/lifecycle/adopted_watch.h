#pragma once
// The watch over a backend the shell adopted at start-up: it hands the backend
// the shell's process id and, when that backend is on its way out, starts one
// of the shell's own once the adopted one stopped answering.

#include "app/app.h"
#include "app/runtime.h"

namespace orven {

// Starts adopted_backend_watch on a detached thread.
void start_adopted_backend_watch(const AppHandle& app);

void adopted_backend_watch(const AppHandle& app, PlainThread thread);

} // namespace orven
