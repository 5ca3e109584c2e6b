/*
 * Restarts the backend for the page's command. The blocking stop and start run on a worker while
 * the task awaits them; afterwards the crash watch and the boot wait are set up, or the failure
 * becomes a sentence for the user.
 */
#include "lifecycle/backend_start.h"

#include "lifecycle/backend_shutdown.h"
#include "lifecycle/boot_wait.h"
#include "core/shell_log.h"
#include "core/text_util.h"

namespace orven {

Result<bool> restart_backend_worker(const AppHandle& app, PlainThread thread)
{
    // The stop also bumps LIFECYCLE_GENERATION, so a delayed restart captured earlier no longer
    // starts a backend of its own.
    shutdown_backend(app, thread);
    return start_backend_locked(app, thread);
}

std::expected<nlohmann::json, std::string> restart_backend(const AppHandle& app, Task& task)
{
    Result<bool> result;
    try {
        result = task.await_blocking([app](PlainThread thread) { return restart_backend_worker(app, thread); });
    } catch (...) {
        return std::unexpected(std::string("restart_backend: worker thread panicked"));
    }
    if (result) {
        // False is still a success: no crash watch is armed, yet the boot wait runs and the page
        // gets null.
        if (*result)
            arm_crash_watch(app);
        // The page hears backend-ready from the new backend, as at the first
        // start.
        start_backend_boot_wait(app, *result);
        log_line("[ORVEN] #307 item 3: backend restarted via user-initiated restart_backend");
        return nlohmann::json(nullptr);
    }
    // A blank reason gets the plain sentence instead of empty brackets.
    std::string_view why = trim_unicode_whitespace(result.error().message);
    if (why.empty())
        return std::unexpected(std::string("ORVEN could not restart the backend. Close the app and reopen it."));
    return std::unexpected("ORVEN could not restart the backend (" + std::string(why) + "). Close the app and reopen it.");
}

} // namespace orven
