#pragma once
// The shell's entry and wiring: `run` assembles the application in a fixed
// order and runs its event loop; `start_before_windows` and `setup_app` are
// the one-time set-up the loop calls once it is ready, before and after the
// windows are built; `on_run_event` decides which exits may happen.

#include <functional>
#include <string>

#include "assets/asset_table.h"
#include "app/app.h"

namespace orven {

struct RunOptions {
    // The embedded web application; the one linked in when unset.
    const assets::Table* assets = nullptr;
    // Test builds only: commands tried before the dispatcher. Returns true
    // when it took the call.
    std::function<bool(const AppHandle&, Invocation&)> test_commands;
    // Test builds only: a script injected into every page after the bridge,
    // so a test can watch the real web application without changing it.
    std::string test_page_script;
};

int run(int argc, char** argv, RunOptions options = {});

Unit start_before_windows(AppHandle app);
Unit setup_app(AppHandle app);

void on_run_event(AppHandle app, const RunEvent& event);

} // namespace orven
