#pragma once
// The backend's part of the set-up hook: adopt or spawn the backend, store the
// child, watch it, and start the readiness wait.

#include "app/app.h"
#include "app/runtime.h"

namespace orven {

// Runs on the main thread during set-up, after the data directory exists.
// Blocks for the health probe (1 s at most) and, for an adopted backend, the
// port-owner lookup; everything longer runs on threads it starts.
void setup_backend(const AppHandle& app, PlainThread thread);

} // namespace orven
