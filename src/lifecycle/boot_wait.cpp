/*
 * Polls the backend's health on a thread of its own until one of four ends: healthy, given up,
 * answered by a program that does not prove it knows the session token, or kept off the port by
 * another program. Each turn of the loop tests the time limits first, then health, then the port's
 * owner, then the takeover from an adopted backend, then the log, and then pauses. BootWaitState
 * carries what one turn must know of the earlier ones. Events reach the page through the shared
 * BackendProcess, whose boot record keeps them for pages that load later.
 */
#include "lifecycle/boot_wait.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "lifecycle/backend_client.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_start.h"
#include "core/data_dir.h"
#include "core/shell_log.h"
#include "core/timing.h"

namespace orven {

using std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Lives for one wait and is touched by its thread alone, so it needs no lock.
struct BootWaitState {
    bool spawned = false;
    // Set before the attempt, so a takeover that fails is not tried again in this wait.
    bool recovery_attempted = false;
    std::uint32_t failed_polls = 0;
    steady_clock::time_point started_at;
    // The ceiling counts from here, while reported times count from started_at. A successful
    // takeover moves this one, so the new child gets the full time.
    steady_clock::time_point window_started_at;
    steady_clock::time_point last_log_change_at;
    std::optional<LogStamp> log_stamp;
    std::optional<steady_clock::time_point> last_progress_at;
    // The log changed since the page was last told.
    bool progress_due = false;
    std::uint64_t progress_seq = 0;
    // Empty until the first check, which makes the first failed poll of a spawned backend look at
    // the port at once.
    std::optional<steady_clock::time_point> last_owner_check_at;
    bool woken_by_ready = false;
};

std::string seconds_1(steady_clock::duration d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::chrono::duration<float>(d).count());
    return buf;
}

// Rounds down, so 2900 ms gives 2, and a negative duration gives 0 instead of wrapping to a huge
// unsigned number.
std::uint64_t whole_seconds(steady_clock::duration d)
{
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

const char* verdict_name(BootWaitVerdict v)
{
    switch (v) {
    case BootWaitVerdict::Stalled: return "Stalled";
    case BootWaitVerdict::CeilingReached: return "CeilingReached";
    default: return "KeepWaiting";
    }
}

std::optional<std::uint32_t> own_child_pid(App& app)
{
    auto pid = app.state<BackendProcess>().child_pid();
    if (!pid)
        return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
}

// A backend the shell did not spawn proves it belongs to this session by
// knowing the token the shell can read from server.token.
bool session_confirmed(PlainThread thread)
{
    auto token = read_backend_token();
    if (!token)
        return false;
    auto reply = send_backend_request(thread, { .method = HttpMethod::Get, .path = "/system/token", .timeout = lifecycle_timing().token_timeout });
    // Whatever goes wrong from here on counts as not confirmed: no reply, a body that is not JSON,
    // or no string at data.token. The HTTP status is not looked at; the body decides.
    if (!reply)
        return false;
    json body = json::parse(reply->body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return false;
    auto data = body.find("data");
    if (data == body.end() || !data->is_object())
        return false;
    auto t = data->find("token");
    return t != data->end() && t->is_string() && t->get_ref<const std::string&>() == *token;
}

void tell_page(App& app, std::string_view event, const json& payload)
{
    app.state<BackendProcess>().boot_record.send(app, event, payload);
}

// Where the wait starts reading the log from. A backend spawned just now
// writes into the log its spawn emptied, so whatever the log holds by now is
// news to the page (a boot step may come before the wait's first look); an
// adopted backend's log is old until it changes.
std::optional<LogStamp> first_log_stamp(bool spawned)
{
    auto stamp = backend_log_stamp();
    // An empty log is not news yet, so its own stamp is kept and the first line written counts as
    // the change.
    if (spawned && stamp && stamp->size > 0)
        return LogStamp {};
    return stamp;
}

} // namespace

std::string backend_log_tail() { return log_tail(resolve_data_dir() / "backend.log", 20); }

std::optional<LogStamp> backend_log_stamp() { return log_stamp(resolve_data_dir() / "backend.log"); }

std::string boot_failure_text(std::uint16_t port, const std::string& headline, const std::string& tail, std::optional<PortOwner> owner,
    std::optional<std::uint32_t> own_child_pid)
{
    std::string first;
    // An owner with the child's own pid is no conflict. With child 812, owner 812 keeps the
    // headline, while owner 900, or an owner when no child pid is known, gives the port text.
    if (!owner || (own_child_pid && owner->pid == *own_child_pid))
        first = headline;
    else
        first = port_in_use_message(port, std::move(owner));
    return first + "\n\nLast log lines:\n" + tail;
}

void show_startup_error_dialog(App& app, const std::string& text)
{
    app.message_box("ORVEN could not start", text, MessageKind::Error);
}

void start_backend_boot_wait(const AppHandle& app, bool spawned)
{
    auto started = spawn_thread("boot-wait", [app, spawned](PlainThread thread) { backend_boot_wait(app, spawned, thread); });
    if (!started)
        log_line("[ORVEN] could not start the backend readiness wait: " + started.error().message);
}

void backend_boot_wait(const AppHandle& app, bool spawned, PlainThread thread)
{
    const auto now0 = steady_clock::now();
    BootWaitState s;
    s.spawned = spawned;
    s.started_at = s.window_started_at = s.last_log_change_at = now0;
    s.log_stamp = first_log_stamp(spawned);
    const std::uint16_t port = backend_port();

    while (true) {
        const auto& timing = lifecycle_timing();
        auto now = steady_clock::now();
        BootWaitVerdict verdict = BootWaitVerdict::KeepWaiting;
        // The ceiling is tested first, so it names the verdict when both limits have passed in the
        // same turn.
        if (now - s.window_started_at >= timing.boot_ceiling)
            verdict = BootWaitVerdict::CeilingReached;
        else if (now - s.last_log_change_at >= timing.boot_stall_limit)
            verdict = BootWaitVerdict::Stalled;

        if (verdict != BootWaitVerdict::KeepWaiting) {
            log_line("[ORVEN] #4277: giving up on the backend after " + seconds_1(now - s.started_at) + "s (" + verdict_name(verdict)
                + "; last log change " + seconds_1(now - s.last_log_change_at) + "s ago)");
            std::string tail = backend_log_tail();
            tell_page(*app, "backend-error", tail);
            // For an adopted backend the event above is all the user gets; the dialog and the
            // search for a port owner belong to a child the shell started.
            if (s.spawned) {
                auto owner = port_owner(port);
                auto own = own_child_pid(*app);
                if (owner && (!own || owner->pid != *own))
                    tell_page(*app, "backend-foreign-owner", port_in_use_message(port, owner));
                std::string headline = verdict == BootWaitVerdict::CeilingReached
                    ? "ORVEN's analysis engine did not finish starting within 10 minutes."
                    : "ORVEN's analysis engine stopped making progress while starting (no activity for 60 seconds).";
                show_startup_error_dialog(*app, boot_failure_text(port, headline, tail, owner, own));
            }
            return;
        }

        auto health = send_backend_request(thread, { .method = HttpMethod::Get, .path = "/health", .timeout = timing.health_timeout });
        if (health && health->status >= 200 && health->status <= 299) {
            // The short circuit sends the token request just for an adopted backend.
            if (s.spawned || session_confirmed(thread)) {
                log_line("[ORVEN] backend healthy after " + seconds_1(steady_clock::now() - s.started_at)
                    + "s (sidecar spawned: " + (s.spawned ? "true" : "false") + ")");
                // Set before the event goes out, so a page that reacts to it at once finds the
                // flag set.
                app->state<BackendProcess>().ready = true;
                tell_page(*app, "backend-ready", true);
                return;
            }
            // A healthy answer without a confirmed token ends the wait the first time it happens;
            // no later poll is made.
            auto owner = port_owner(port);
            log_line("[ORVEN] #606: port " + std::to_string(port)
                + " answered /health but did NOT know this session's token \u2014 refusing to treat it as ORVEN's own backend. Owner: "
                + describe_port_owner(owner, "could not be determined"));
            std::string text = port_in_use_message(port, owner);
            show_startup_error_dialog(*app, text);
            tell_page(*app, "backend-error", text);
            tell_page(*app, "backend-foreign-owner", text);
            return;
        }

        // Failed poll. A spawned child that cannot bind because some other
        // program holds the port is named at once instead of at the give-up.
        now = steady_clock::now();
        if (s.spawned && (!s.last_owner_check_at || now - *s.last_owner_check_at >= timing.boot_owner_check_spacing)) {
            s.last_owner_check_at = now;
            auto owner = port_owner(port);
            // The lines below dereference owner, so owner_is_foreign must be true only for an
            // owner that is present.
            if (owner_is_foreign(owner, own_child_pid(*app))) {
                log_line("[ORVEN] #4238: port " + std::to_string(port) + " is held by a non-ORVEN program (pid="
                    + std::to_string(owner->pid) + " name=" + owner->name + ") after " + seconds_1(now - s.started_at)
                    + "s; our sidecar cannot bind it. Naming it now instead of at the give-up.");
                std::string text = port_in_use_message(port, owner);
                tell_page(*app, "backend-foreign-owner", text);
                show_startup_error_dialog(*app, text);
                return;
            }
        }

        // failed_polls grows at the end of a turn, so this sees the failures before the current
        // one: with a limit of 5, the sixth failed poll starts the takeover.
        if (!s.spawned && !s.recovery_attempted && s.failed_polls >= timing.boot_recovery_after_failed_polls) {
            s.recovery_attempted = true;
            auto owner = port_owner(port);
            log_line("[ORVEN] #437 recovery: the backend we reused at launch has not answered /health in "
                + seconds_1(steady_clock::now() - s.started_at) + "s \u2014 treating it as stale/foreign and spawning our own sidecar. Port "
                + std::to_string(port) + " currently: " + describe_port_owner(owner, "no listener found"));
            // An error and a plain false both mean that no new child was spawned, and either one
            // leads to the log line after this block.
            auto started = start_backend_locked(app, thread);
            if (started && *started) {
                log_line("[ORVEN] #437 recovery: spawned our own backend sidecar");
                arm_crash_watch(app);
                // From here the wait treats the backend as its own: no token check, port owner
                // checks on failed polls, and dialogs on failure. Both limits restart, and the new
                // child is polled without a pause first.
                s.spawned = true;
                s.failed_polls = 0;
                s.window_started_at = s.last_log_change_at = steady_clock::now();
                s.log_stamp = first_log_stamp(true);
                continue;
            }
            log_line("[ORVEN] #437 recovery: could not spawn our own sidecar either (see the [ORVEN] failed to spawn backend line "
                     "above, if any) \u2014 falling back to waiting out the original timeout");
        }

        auto stamp = backend_log_stamp();
        now = steady_clock::now();
        // A missing log does not count as activity. Since the empty stamp is stored below, a log
        // that comes back does count, even with its old contents.
        if (stamp && (!s.log_stamp || *stamp != *s.log_stamp)) {
            s.last_log_change_at = now;
            s.progress_due = true;
        }
        s.log_stamp = stamp;
        // The page hears of the log at most once a spacing. A change that
        // came sooner is told once the spacing has passed, so the page never
        // keeps a step the log has moved on from.
        if (s.progress_due && (!s.last_progress_at || now - *s.last_progress_at >= timing.boot_progress_spacing)) {
            s.progress_due = false;
            s.last_progress_at = now;
            ++s.progress_seq;
            auto step = latest_boot_step(backend_log_tail());
            // seq starts at 1 and rises by one per event, elapsed_s counts from the start of the
            // wait even after a takeover, and step is null when no boot step was found in the
            // log's last lines.
            tell_page(*app, "backend-boot-progress",
                json { { "seq", s.progress_seq }, { "elapsed_s", whole_seconds(now - s.started_at) },
                    { "step", step ? json(*step) : json(nullptr) } });
        }
        ++s.failed_polls;
        // The backend announces "[boot] ready" once it serves requests. The
        // pause ends early on that line, once per wait, so that the page is
        // told within moments instead of up to a whole pause later; every
        // other pause runs its full length.
        if (!s.woken_by_ready && s.spawned)
            s.woken_by_ready = wait_for_boot_step(resolve_data_dir() / "backend.log", "ready", timing.boot_poll_pause);
        else
            std::this_thread::sleep_for(timing.boot_poll_pause);
    }
}

} // namespace orven
