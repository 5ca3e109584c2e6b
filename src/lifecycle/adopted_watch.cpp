/*
 * Settles whether an adopted backend will stay, and takes its place if it goes. The work runs on
 * its own thread because it blocks on requests and sleeps. The reply to the pid hand-off decides
 * whether to watch at all; health probes then decide whether to start a replacement, and only a
 * backend started here gets a crash watch.
 */
#include "lifecycle/adopted_watch.h"

#include <thread>
#include <unistd.h>

#include "lifecycle/backend_client.h"
#include "lifecycle/backend_requests.h"
#include "lifecycle/backend_start.h"
#include "core/shell_log.h"
#include "core/timing.h"

namespace orven {

void start_adopted_backend_watch(const AppHandle& app)
{
    auto started = spawn_thread("adopted-watch", [app](PlainThread thread) { adopted_backend_watch(app, thread); });
    if (!started)
        log_line("[ORVEN] could not start the adopted-backend watch: " + started.error().message);
}

void adopted_backend_watch(const AppHandle& app, PlainThread thread)
{
    auto token = read_backend_token();
    auto reply = hand_off_shell_pid(thread, nlohmann::json { { "pid", ::getpid() } }, token);

    // No reply counts as leaving. With a reply, only a JSON true at data.committed does; a missing
    // key, another type or false ends the watch at once.
    bool leaving = !reply;
    if (reply) {
        const nlohmann::json* committed = nullptr;
        if (reply->is_object()) {
            auto data = reply->find("data");
            if (data != reply->end() && data->is_object()) {
                auto c = data->find("committed");
                if (c != data->end())
                    committed = &*c;
            }
        }
        leaving = committed && committed->is_boolean() && committed->get<bool>();
    }
    if (!leaving)
        return;

    log_line("[ORVEN] #4972: adopted backend may be shutting down; watching it for 30 s");
    const auto& timing = lifecycle_timing();
    // The wait lasts at most adopted_probe_count pauses plus the time the probes take, and the
    // first failed probe ends it early.
    for (unsigned probe = 0; probe < timing.adopted_probe_count; ++probe) {
        if (!backend_health_ok(thread))
            break;
        std::this_thread::sleep_for(timing.adopted_probe_pause);
    }
    // This last probe decides for both ways out of the loop, so a backend that missed one probe
    // but answers again is not replaced.
    if (backend_health_ok(thread)) {
        log_line("[ORVEN] #4972: adopted backend still answers /health after 30 s; leaving it running");
        return;
    }
    auto started = start_backend_locked(app, thread);
    // A success holding false is neither logged nor given a crash watch.
    if (!started)
        log_line("[ORVEN] #4972: not respawning the backend: " + started.error().message);
    else if (*started)
        arm_crash_watch(app);
}

} // namespace orven
