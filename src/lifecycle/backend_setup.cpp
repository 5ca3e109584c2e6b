#include "lifecycle/backend_setup.h"

#include "lifecycle/backend_process.h"
#include "lifecycle/backend_spawn.h"
#include "lifecycle/backend_start.h"
#include "lifecycle/boot_wait.h"

namespace orven {

void setup_backend(const AppHandle& app, PlainThread thread)
{
    auto child = ensure_backend(app, thread);
    bool spawned = child.has_value();
    {
        // A record held before is dropped here, which closes its handles.
        auto slot = app->state<BackendProcess>().child.lock();
        *slot = std::move(child);
    }
    // The record is stored first, so the watch finds it at its first poll.
    if (spawned)
        arm_crash_watch(app);
    start_backend_boot_wait(app, spawned);
}

} // namespace orven
