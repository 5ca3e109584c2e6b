#pragma once
// The managed record of the backend sidecar: one instance for the whole
// process, registered with the App before set-up and reached from every thread
// through it (app.state<BackendProcess>()).

#include <atomic>
#include <optional>
#include <sys/types.h>

#include "core/guarded.h"
#include "lifecycle/boot_record.h"
#include "os/process.h"

namespace orven {

struct BackendProcess {
    // The backend process this shell spawned; empty while the backend is an
    // adopted one. Filled by the set-up and by start_backend; emptied by the
    // shutdown and by the crash watch once the process has exited. Replacing
    // or dropping a record closes its pidfd and never ends the process.
    Guarded<std::optional<os::Process>> child;

    // The shell asked this backend process to stop. Set by the shutdown when
    // it takes the child, cleared by start_backend; the crash watch reads it
    // to tell a requested stop from a crash.
    std::atomic<bool> stop_requested { false };

    // The shutdown already ran for this backend process. Swapped to true on
    // entry of shutdown_backend; cleared by start_backend.
    std::atomic<bool> shutdown_done { false };

    // A backend of this shell process finished booting. Set once by the
    // readiness wait just before backend-ready; never cleared.
    std::atomic<bool> ready { false };

    // The events the page was sent about this backend, to send again to a
    // page that began listening after them. Emptied by start_backend.
    BootRecord boot_record;

    // The process id of the child in the slot, if any. Holds the slot's lock
    // only for the read.
    std::optional<pid_t> child_pid()
    {
        auto slot = child.lock();
        if (!*slot)
            return std::nullopt;
        return (*slot)->pid();
    }
};

} // namespace orven
