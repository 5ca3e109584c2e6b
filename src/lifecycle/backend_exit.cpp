/*
 * Turns the end of a backend process into a log line, an update of the session marker and an event
 * for the page. record_backend_exit drives the rest: it logs the reason for an unrequested exit
 * during boot, edits the marker through a callback, and sends the event last, unless the exit was
 * intentional. A marker that cannot be updated is logged and does not hold back the event. The
 * marker is replaced by a rename, so a reader finds either the old text or the new one.
 */
#include "lifecycle/backend_exit.h"
#include "core/fd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "lifecycle/backend_process.h"
#include "lifecycle/boot_wait.h"
#include "core/data_dir.h"
#include "core/shell_log.h"
#include "core/text_util.h"

namespace orven {

using nlohmann::json;

// A signal takes precedence over a code: signal 9 gives code 137 with signal 9. A status with
// neither is recorded as code 0.
BackendExit backend_exit_from_status(const os::ExitStatus& status)
{
    if (status.signal)
        return { 128 + *status.signal, *status.signal };
    return { status.code.value_or(0), std::nullopt };
}

// The numbers are those of Linux on common processors, where SIGBUS is 7; other systems number
// some signals differently.
std::optional<std::string> signal_name(std::int32_t signal)
{
    switch (signal) {
    case 4: return "SIGILL";
    case 5: return "SIGTRAP";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 8: return "SIGFPE";
    case 9: return "SIGKILL";
    case 11: return "SIGSEGV";
    case 15: return "SIGTERM";
    default: return std::nullopt;
    }
}

json backend_exit_payload(const BackendExit& exit, bool during_boot, bool auto_restart)
{
    json payload = json::object();
    payload["autoRestart"] = auto_restart;
    payload["code"] = exit.code;
    payload["duringBoot"] = during_boot;
    // Both signal keys are present in every payload. A plain exit has null in both, and a signal
    // without a name here, such as 2, keeps its number beside a null name.
    payload["signal"] = exit.signal ? json(*exit.signal) : json(nullptr);
    std::optional<std::string> name = exit.signal ? signal_name(*exit.signal) : std::nullopt;
    payload["signalName"] = name ? json(*name) : json(nullptr);
    return payload;
}

// The marker is edited in place, so without the erase a signal from an earlier exit would remain
// beside the new exit code.
void record_exit_signal(json& marker, std::optional<std::int32_t> signal)
{
    if (signal)
        marker["exit_signal"] = *signal;
    else
        marker.erase("exit_signal");
}

std::filesystem::path session_marker_path() { return resolve_data_dir() / "logs" / "session_marker.json"; }

std::string now_rfc3339()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = time_point_cast<seconds>(now);
    // The cast rounds toward zero, which for a time before 1970 is upward. Stepping back keeps the
    // fraction positive: 0.25 s before the epoch becomes second -1 plus 750000000 ns.
    if (secs > now)
        secs -= seconds(1);
    auto nanos = duration_cast<nanoseconds>(now - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm {};
    if (!gmtime_r(&t, &tm))
        return {};
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm) == 0)
        return {};
    std::string out = buf;
    if (nanos > 0) {
        char frac[32];
        // The padding must come before the zeros are stripped: 5000000 ns becomes 005000000 and
        // then .005, where unpadded digits would have read as .5.
        std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(nanos));
        std::string f = frac;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        out += "." + f;
    }
    out += "Z";
    return out;
}

// The callback does not run when the file is missing or does not hold a JSON object. It may have
// run even when the result is false, since the write can still fail after it.
bool update_session_marker(const std::function<void(json&)>& change)
{
    auto path = session_marker_path();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return false;
    in.close();
    json marker = json::parse(buf.str(), nullptr, false);
    if (marker.is_discarded() || !marker.is_object())
        return false;
    change(marker);

    std::string text;
    try {
        // dump throws when a string is not valid UTF-8. Nothing has been written at this point, so
        // the old marker stays as it was.
        text = marker.dump();
    } catch (const std::exception&) {
        return false;
    }

    // The marker says how the user's sessions ended: theirs alone to read,
    // whatever mode an older version left it with.
    const mode_t mode = 0600;
    // A name of its own per write, so two recordings never share a file.
    static std::atomic<unsigned> writes { 0 };
    auto tmp = path;
    // The temporary file sits beside the marker because a rename replaces its target in one step
    // only within a file system. The process id separates processes, and the counter separates
    // calls within one.
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(writes++);
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd)
        return false;
    bool ok = true;
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        // An interrupted write is repeated, and a short one goes on from the first byte not yet
        // written.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the
    // marker's name pointing at a file without its contents.
    if (ok && ::fsync(fd.get()) != 0)
        ok = false;
    // A marker whose close failed may be incomplete: the old one stays.
    if (!fd.close())
        ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

namespace {

// Why a backend that never became ready ended, for whoever reads shell.log:
// its exit code (the backend gives each start-up failure, a damaged database
// among them, a code of its own) and the last line it wrote.
std::string boot_exit_line(const BackendExit& exit, const std::string& log_tail)
{
    std::string line = "[ORVEN] the backend exited during start-up with code " + std::to_string(exit.code);
    if (exit.signal)
        line += " (signal " + std::to_string(*exit.signal) + ")";
    std::string_view last;
    // Searches from the end for the last line that is not blank, so a log ending in two newlines
    // still yields its last real line.
    for (std::string_view rest = log_tail; !rest.empty();) {
        auto nl = rest.rfind('\n');
        auto candidate = trim_unicode_whitespace(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
        if (!candidate.empty()) {
            last = candidate;
            break;
        }
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    }
    // One line of shell.log, however long the backend's line was.
    constexpr std::size_t most = 500;
    if (last.size() > most) {
        std::size_t cut = most;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where
        // one starts. A three-byte character at offset 499 makes byte 500 a continuation, and the
        // cut falls at 499.
        while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80)
            --cut;
        return line + "; its last log line: " + std::string(last.substr(0, cut)) + "...";
    }
    return line + (last.empty() ? "; its log is empty" : "; its last log line: " + std::string(last));
}

} // namespace

void record_backend_exit(App& app, const BackendExit& exit, bool intentional, bool auto_restart)
{
    // ready stays true after the first successful boot, so a later backend of the same shell that
    // fails while starting is not counted as a boot exit.
    bool during_boot = !app.state<BackendProcess>().ready.load();
    if (!intentional && during_boot)
        log_line(boot_exit_line(exit, backend_log_tail()));
    bool written = update_session_marker([&](json& marker) {
        // The marker stores the code as unsigned, so -1 becomes 4294967295 there while the page's
        // payload keeps -1.
        marker["exit_code"] = static_cast<std::uint32_t>(exit.code);
        marker["intentional"] = intentional;
        marker["exited_at"] = now_rfc3339();
        // Other exits leave this key as they found it.
        if (intentional)
            marker["clean"] = true;
        record_exit_signal(marker, exit.signal);
    });
    if (!written)
        log_line("[ORVEN] #4366: session marker missing or corrupt; the exit is still sent to the window");
    if (intentional)
        return;
    // Sending through the boot record lets a page that begins listening later still receive the
    // exit.
    app.state<BackendProcess>().boot_record.send(app, "backend-exited", backend_exit_payload(exit, during_boot, auto_restart));
}

} // namespace orven
