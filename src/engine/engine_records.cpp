/*
 * Keeps the small files that let one call or run of the shell recognise an engine started by
 * another, and chooses which engine program to run. A recorded pid is believed only after it has
 * been looked up in the process table and compared with the port, the process name and, when
 * recorded, the start time, since the system may give an old pid to a new process. Both lookups
 * share one loading step and one matching step; the recent one adds an age limit. Missing or
 * malformed input gives an empty result, while a failure to open the log is reported as an error.
 */
#include "engine/engine_records.h"

#include "lifecycle/backend_spawn.h"
#include "core/shell_log.h"
#include "core/text_util.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orven::engine {
namespace {

// The third argument turns exceptions off, so malformed text comes back as a discarded value. The
// text "null" is valid JSON and returns a JSON null, so callers still have to check the type.
std::optional<nlohmann::json> parse_json(const std::string& text)
{
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The parser stores 42 as unsigned, -42 as signed and 42.0 as floating point, so only the first
// passes.
bool is_unsigned_integer(const nlohmann::json& value) { return value.is_number_unsigned(); }

} // namespace

std::optional<std::uint16_t> parse_private_port(const std::string& raw)
{
    std::string_view text = trim_unicode_whitespace(raw);
    // One leading plus is accepted: "+8080" gives 8080, while "++8080" fails at the second plus in
    // the digit loop.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Testing after each digit keeps value below 2^32 before the next multiplication, so it
        // cannot wrap however long the text is. 4294967296 is refused here, 70000 only by the
        // range test below.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (value < 1025 || value > 65535 || value == stock_engine_port)
        return std::nullopt;
    return std::uint16_t(value);
}

std::optional<std::uint16_t> read_private_port(const fs::path& data_dir)
{
    auto text = read_utf8_file(data_dir / private_port_file);
    if (!text)
        return std::nullopt;
    return parse_private_port(*text);
}

std::string spawn_record_text(std::uint32_t pid, std::uint16_t port, std::optional<double> created)
{
    std::string created_text = "null";
    if (created) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", *created);
        created_text = buf;
    }
    return "{\"pid\":" + std::to_string(pid) + ",\"created\":" + created_text + ",\"port\":" + std::to_string(port) + "}";
}

void write_spawn_record(const fs::path& data_dir, std::uint32_t pid, std::uint16_t port, std::optional<double> created)
{
    // Liveness is judged for the given port, so a record of an engine on another port does not
    // match and is overwritten.
    if (auto live = live_serve_pid(data_dir, port); live && *live != pid) {
        log_line("[ORVEN] spawn record kept for live serve pid " + std::to_string(*live) + "; new pid "
            + std::to_string(pid) + " not recorded (#4935)");
        return;
    }
    // Truncation clears the old text first; the tail of a longer record would otherwise remain and
    // break the JSON.
    std::ofstream out(data_dir / spawn_record_file, std::ios::binary | std::ios::trunc);
    out << spawn_record_text(pid, port, created);
}

std::optional<std::uint32_t> record_pid(const nlohmann::json& record)
{
    // contains has to come first, because operator[] on a const object requires the key to exist.
    if (!record.is_object() || !record.contains("pid") || !is_unsigned_integer(record["pid"]))
        return std::nullopt;
    // 4294967298 becomes 2. Pids 0 and 1 come through as well, so callers test the range
    // themselves.
    return std::uint32_t(record["pid"].get<std::uint64_t>() & 0xFFFFFFFFu);
}

std::pair<bool, std::uint32_t> spawn_record_matches(
    const std::string& record_text, std::uint16_t port, const std::string& process_name, std::int64_t process_start_time)
{
    auto record = parse_json(record_text);
    if (!record)
        return { false, 0 };
    auto pid = record_pid(*record);
    if (!pid)
        return { false, 0 };
    // The comparison is made in 64 bits: a recorded port of 65536 + 8080 is not cut down to 8080
    // and taken for a match.
    if (!record->contains("port") || !is_unsigned_integer((*record)["port"]) || (*record)["port"].get<std::uint64_t>() != port)
        return { false, *pid };
    if (!is_ollama_family(process_name))
        return { false, *pid };
    // A record without a numeric created, such as the null written when the clock was unknown,
    // skips the time test and matches on port and name alone.
    if (record->contains("created") && (*record)["created"].is_number()) {
        double created = (*record)["created"].get<double>();
        // created carries fractions and the start time is in whole seconds, so equality cannot be
        // expected. 1001.4 against 1000 matches; 1002.0 against 1000 does not, as the distance
        // must stay below 2.
        if (!(std::fabs(double(process_start_time) - created) < record_start_tolerance_s))
            return { false, *pid };
    }
    return { true, *pid };
}

namespace {

// Steps shared by the two lookups: the record text and its live process.
struct RecordedProcess {
    // Kept beside the parsed form because spawn_record_matches parses the text itself, while the
    // age test reads record.
    std::string text;
    nlohmann::json record;
    os::ProcessInfo process;
};

std::optional<RecordedProcess> recorded_process(const fs::path& data_dir)
{
    auto text = read_utf8_file(data_dir / spawn_record_file);
    if (!text)
        return std::nullopt;
    auto record = parse_json(*text);
    if (!record)
        return std::nullopt;
    auto pid = record_pid(*record);
    if (!pid || *pid == 0)
        return std::nullopt;
    auto process = os::process_info(pid_t(*pid));
    // A zombie has ended but keeps its table entry until it is reaped, so it must not count as a
    // running engine.
    if (!process || process->state == 'Z')
        return std::nullopt;
    return RecordedProcess { std::move(*text), std::move(*record), std::move(*process) };
}

} // namespace

std::optional<std::uint32_t> live_serve_pid(const fs::path& data_dir, std::uint16_t port)
{
    auto found = recorded_process(data_dir);
    if (!found)
        return std::nullopt;
    auto [matches, pid] = spawn_record_matches(found->text, port, found->process.name, found->process.start_time);
    if (!matches)
        return std::nullopt;
    return pid;
}

std::optional<std::uint32_t> recently_spawned_serve_pid(const fs::path& data_dir, std::uint16_t port)
{
    return recently_spawned_serve_pid(data_dir, port, unix_time_now());
}

std::optional<std::uint32_t> recently_spawned_serve_pid(const fs::path& data_dir, std::uint16_t port, std::optional<double> now)
{
    auto found = recorded_process(data_dir);
    if (!found || !now)
        return std::nullopt;
    auto [matches, pid] = spawn_record_matches(found->text, port, found->process.name, found->process.start_time);
    if (!matches)
        return std::nullopt;
    // A match can do without created, but an age cannot be worked out without it.
    if (!found->record.contains("created") || !found->record["created"].is_number())
        return std::nullopt;
    double age = *now - found->record["created"].get<double>();
    // A negative age means created lies ahead of the clock, as after the clock was set back, and
    // is not taken as recent. With created 100.0, a now of 115.0 passes and 115.5 does not.
    if (age < 0.0 || age > recent_spawn_s)
        return std::nullopt;
    return pid;
}

bool is_ollama_family(const std::string& process_name)
{
    std::string lower = process_name;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // "Ollama-helper" passes because it contains the word; the other two names must match whole,
    // so "orven-engine2" does not.
    return lower.find("ollama") != std::string::npos || lower == "orven-engine" || lower == "orven-engine.exe";
}

std::optional<fs::path> canonical_exe_path(const os::ProcessInfo& process)
{
    if (!process.exe)
        return std::nullopt;
    fs::path exe = *process.exe;
    if (!exe.is_absolute()) {
        if (!process.cwd)
            return std::nullopt;
        exe = *process.cwd / exe;
    }
    std::error_code ec;
    // Resolves symbolic links and fails when the file no longer exists; the error_code overload
    // reports that without throwing.
    auto canonical = fs::canonical(exe, ec);
    if (ec)
        return std::nullopt;
    return canonical;
}

// Whole components are compared, so /data/ollama2/x does not pass for /data/ollama as it would in
// a text prefix test. Links and dots are not resolved here: pass both paths in the same canonical
// form, and the folder without a trailing slash, which would add an empty last component.
bool exe_under_engine_dir(const fs::path& exe, const fs::path& engine_dir)
{
    auto e = exe.begin();
    for (auto d = engine_dir.begin(); d != engine_dir.end(); ++d, ++e) {
        if (e == exe.end() || *e != *d)
            return false;
    }
    return e != exe.end();
}

void EngineLog::close()
{
    out.reset();
    err.reset();
}

Result<EngineLog> open_engine_log(const fs::path& data_dir)
{
    auto path = data_dir / engine_log_file;
    Fd out(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!out)
        return fail(path.string() + ": " + Error::from_errno().message);
    // The duplicate shares the open file and its append mode, so output and error text go to the
    // same log end. F_DUPFD_CLOEXEC sets close-on-exec on the copy, which a plain dup would leave
    // off.
    Fd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (!err)
        return fail("clone of " + path.string() + ": " + Error::from_errno().message);
    return EngineLog { std::move(out), std::move(err) };
}

EngineProgram resolve_engine_program(const fs::path& data_dir, const std::optional<nlohmann::json>& hardware_profile)
{
    std::optional<std::string> found;
    if (auto exe = find_engine_exe_deep(data_dir / engine_folder))
        found = utf8_lossy(exe->native());
    auto port = read_private_port(data_dir);
    // With a private port only an executable from the engine folder counts; the profile's path and
    // the bare name "ollama" are not considered, and the program may be empty.
    if (port)
        return { found, port };
    if (hardware_profile && hardware_profile->is_object() && hardware_profile->contains("ollama_bin")) {
        auto& bin = (*hardware_profile)["ollama_bin"];
        if (bin.is_string() && !bin.get<std::string>().empty())
            return { bin.get<std::string>(), std::nullopt };
    }
    if (found)
        return { found, std::nullopt };
    return { std::string("ollama"), std::nullopt };
}

std::optional<double> unix_time_now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double seconds = std::chrono::duration<double>(since).count();
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace orven::engine
