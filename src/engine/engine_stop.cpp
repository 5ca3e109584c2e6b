/*
 * Ends the engine when the shell quits: first the child it holds, then private engines known only
 * by their record or their executable. The held child's tree is killed, waited for and dropped
 * before one snapshot of the process table is taken, which serves both the record check and the
 * scan. The pids they accept form one list and are killed in turn, with failures logged and passed
 * over. The stop_done flag stays locked throughout, so the work is done once until a new start
 * clears it.
 */
#include "engine/engine_stop.h"
#include "core/fd.h"

#include "engine/engine_records.h"
#include "core/data_dir.h"
#include "lifecycle/ollama_process.h"
#include "core/shell_log.h"
#include "core/text_util.h"
#include "os/kill_tree.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orven::engine {
namespace {

// How long a held child may take to end after its tree was killed; a process
// stuck in the kernel must not hold the quit for ever.
constexpr std::chrono::seconds held_child_wait { 5 };
constexpr std::chrono::milliseconds gone_wait { 500 };
// Pauses of 25 ms within 500 ms allow about 20 looks at each killed pid. The log text further down
// names the 500 ms, so change the two together.
constexpr std::chrono::milliseconds gone_pause { 25 };

// Ends a process tree the way the quit reports it: exit code 0 when it was
// ended; the not-found code 128 when it was no longer there; 1 with the
// system's text when the system refused.
struct TreeKill {
    int code = 0;
    std::string error_output;
};

TreeKill not_found(pid_t pid) { return { 128, "process " + std::to_string(pid) + " not found" }; }

TreeKill end_tree(pid_t pid)
{
    auto outcome = os::kill_tree(pid);
    switch (outcome.kind) {
    case os::KillTreeOutcome::Kind::Killed:
        return { 0, {} };
    case os::KillTreeOutcome::Kind::AlreadyGone:
        return not_found(pid);
    case os::KillTreeOutcome::Kind::Failed:
        break;
    }
    return { 1, outcome.error };
}

// The whole file as UTF-8 text, or the reason it could not be read.
Result<std::string> read_text_file(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail_errno();
    std::string text;
    char buf[4096];
    ssize_t n;
    // read gives 0 at the end of the file and -1 on failure; both end the loop, and n tells them
    // apart afterwards. A directory, for one, can be opened but fails here.
    while ((n = ::read(fd.get(), buf, sizeof buf)) > 0)
        text.append(buf, n);
    if (n < 0)
        return fail_errno();
    // Tested on the whole text, because a character may be split between two 4096-byte blocks.
    if (!valid_utf8(text))
        return fail("the file is not valid UTF-8");
    return text;
}

// The process table without processes that have ended and only wait to be
// reaped: an ended engine is no engine.
std::vector<os::ProcessInfo> live_processes()
{
    auto table = os::process_table();
    std::erase_if(table, [](const os::ProcessInfo& p) { return p.state == 'Z' || p.state == 'X'; });
    return table;
}

bool is_listed(pid_t pid)
{
    auto info = os::process_info(pid);
    return info && info->state != 'Z' && info->state != 'X';
}

// The pointer leads into the snapshot and holds only while that vector is alive and unchanged.
const os::ProcessInfo* find(const std::vector<os::ProcessInfo>& snapshot, pid_t pid)
{
    for (auto& p : snapshot)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

bool has_serve_argument(const os::ProcessInfo& p)
{
    // The first entry is the program itself and is skipped, so a program named "serve" does not
    // count. The size test comes first because begin() + 1 is not valid on an empty command line.
    return p.cmdline.size() > 1 && std::find(p.cmdline.begin() + 1, p.cmdline.end(), "serve") != p.cmdline.end();
}

} // namespace

// Code 128 with "process 42 not found" gives "exit code 128: process 42 not found"; code 0 gives
// none, which callers take as success.
std::optional<std::string> exit_status_text(int exit_code, const std::string& error_output)
{
    if (exit_code == 0)
        return std::nullopt;
    auto trimmed = trim_unicode_whitespace(error_output);
    if (trimmed.empty())
        return "exit code " + std::to_string(exit_code);
    return "exit code " + std::to_string(exit_code) + ": " + std::string(trimmed);
}

// The first failed test names the refusal, and the pid is returned with it for the log, or 0 when
// none could be read. This is stricter than spawn_record_matches because a pid that passes gets
// killed: a numeric created is required, and the executable must lie under the engine folder.
RecordCheck check_spawn_record(const std::string& record_text, pid_t own_pid, std::optional<std::uint16_t> private_port,
    const std::vector<os::ProcessInfo>& snapshot, const fs::path& engine_dir)
{
    auto record = nlohmann::json::parse(record_text, nullptr, false);
    if (record.is_discarded())
        return { 0, "record is not JSON" };
    // Valid JSON that is not an object, such as [] or 7, also ends here, so the key lookups below
    // work on an object.
    auto pid = record_pid(record);
    if (!pid)
        return { 0, "record has no pid" };
    RecordCheck check { *pid, std::nullopt };
    auto refuse = [&](const char* reason) {
        check.refusal = reason;
        return check;
    };
    // Pid 1 is the system's init process, and this process's own pid would make the shell end
    // itself.
    if (*pid < 2 || pid_t(*pid) == own_pid)
        return refuse("record names pid 0/1 or this process");
    if (!private_port)
        return refuse("private-Ollama policy is off (no ollama_private_port)");
    if (!record.contains("port") || !record["port"].is_number_unsigned() || record["port"].get<std::uint64_t>() != *private_port)
        return refuse("record port is not this instance's private port");
    if (!record.contains("created") || !record["created"].is_number())
        return refuse("record has no create time");
    // A pid above the pid_t range turns negative in the cast: 4294967295 becomes -1, which matches
    // no process and is refused.
    auto* process = find(snapshot, pid_t(*pid));
    if (!process)
        return refuse("recorded pid is not a live process");
    if (!is_ollama_family(process->name))
        return refuse("recorded pid is not an Ollama-family process (pid reused)");
    // A start time of 1000 fits a created above 998 and below 1002. Outside that the pid has
    // passed to another process.
    if (!(std::fabs(double(process->start_time) - record["created"].get<double>()) < record_start_tolerance_s))
        return refuse("recorded create time does not match the live process (pid reused)");
    auto exe = canonical_exe_path(*process);
    if (!exe)
        return refuse("recorded pid's exe path is unreadable");
    if (!exe_under_engine_dir(*exe, engine_dir))
        return refuse("recorded pid's exe is not under the private engine dir");
    return check;
}

// Finds engines that the record does not name. Port and start time play no part; the name, the
// "serve" argument and the executable's place decide. Since already holds accepted pids only, a
// pid whose record was refused can still be found here.
std::vector<pid_t> scan_private_engines(const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid,
    const fs::path& engine_dir, const std::vector<pid_t>& already)
{
    std::vector<pid_t> found;
    for (auto& p : snapshot) {
        // These tests need only the snapshot, so they come before canonical_exe_path, which goes
        // to the file system.
        if (p.pid < 2 || p.pid == own_pid || !is_ollama_family(p.name) || !has_serve_argument(p))
            continue;
        auto exe = canonical_exe_path(p);
        if (!exe || !exe_under_engine_dir(*exe, engine_dir))
            continue;
        // already keeps the recorded pid from being killed twice, found a pid that the snapshot
        // lists twice.
        if (std::find(already.begin(), already.end(), p.pid) != already.end()
            || std::find(found.begin(), found.end(), p.pid) != found.end())
            continue;
        found.push_back(p.pid);
    }
    return found;
}

void stop_private_engine_at_quit(App& app)
{
    auto& engine = app.state<OllamaProcess>();
    // Held until the function returns: a second caller waits here and then finds the work done.
    // The child lock is taken inside this one, and that order has to stay.
    auto done = engine.stop_done.lock();
    if (*done)
        return;

    {
        auto slot = engine.child.lock();
        if (*slot) {
            pid_t pid = (*slot)->pid();
            // A child this shell has already reaped no longer owns its pid,
            // which may name someone else's process by now: it is reported as
            // not found and left alone. An unreaped child keeps its pid.
            auto kill = (*slot)->exit_status() ? not_found(pid) : end_tree(pid);
            if (auto text = exit_status_text(kill.code, kill.error_output))
                log_line("[ORVEN] taskkill /T /F /PID " + std::to_string(pid) + " did not confirm the kill: " + *text + " (#3338)");
            (void)(*slot)->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(held_child_wait));
            // Runs even when the wait ran out, so the slot is empty afterwards in either case.
            slot->reset();
        }
    }

    auto data_dir = resolve_data_dir();
    auto port = read_private_port(data_dir);
    std::error_code ec;
    // Executables are compared in canonical form, so a symbolic link in the data folder's path
    // would make the comparison fail without this. If the folder cannot be resolved, the plain
    // path is used.
    fs::path engine_dir = fs::canonical(data_dir / engine_folder, ec);
    if (ec)
        engine_dir = data_dir / engine_folder;
    pid_t own = ::getpid();
    // Taken after the wait for the held child, so a child that has ended is not in it and is not
    // stopped a second time.
    auto snapshot = live_processes();

    std::vector<pid_t> kill_list;
    auto record = read_text_file(data_dir / spawn_record_file);
    // An unreadable record does not end the stop, as the scan can still find the engine by its
    // executable.
    if (!record) {
        log_line("[ORVEN] quit: no Ollama spawn record to act on (" + record.error().message + ") (#4935)");
    } else {
        auto check = check_spawn_record(*record, own, port, snapshot, engine_dir);
        if (check.refusal)
            log_line("[ORVEN] quit: spawn record pid " + std::to_string(check.pid) + " not stopped: " + *check.refusal + " (#4935)");
        else
            kill_list.push_back(pid_t(check.pid));
    }

    // Without a private port check_spawn_record has refused the record too, so the kill list stays
    // empty.
    if (!port) {
        log_line("[ORVEN] quit: private-Ollama policy is off, not scanning for a private engine (#4935)");
    } else {
        // The loop runs over the vector the scan returned, so adding to kill_list inside it does
        // not disturb the iteration.
        for (pid_t pid : scan_private_engines(snapshot, own, engine_dir, kill_list)) {
            log_line("[ORVEN] quit: found private engine serve pid " + std::to_string(pid)
                + " by its exe under the engine dir (record did not name it) (#4935)");
            kill_list.push_back(pid);
        }
    }

    if (kill_list.empty())
        log_line("[ORVEN] quit: no private Ollama engine to stop (#4935)");
    for (pid_t pid : kill_list) {
        // A pid that is already gone, perhaps ended with the tree of an earlier one, gives code
        // 128; it is logged as not stopped and the loop goes on.
        auto kill = end_tree(pid);
        if (auto text = exit_status_text(kill.code, kill.error_output)) {
            log_line("[ORVEN] quit: could not stop the backend-spawned Ollama pid " + std::to_string(pid) + ": " + *text + " (#4935)");
            continue;
        }
        auto deadline = std::chrono::steady_clock::now() + gone_wait;
        // A killed process may take a moment to leave the table, so it is polled until it is gone,
        // has become a zombie or the time is up.
        while (is_listed(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(gone_pause);
        std::string suffix;
        if (is_listed(pid))
            suffix = "; pid still listed after 500 ms (THEORY (unverified): a zombie awaiting its parent's reap)";
        // Also reached when the pid is still listed; the suffix then says so.
        log_line("[ORVEN] quit: stopped the backend-spawned Ollama tree, pid " + std::to_string(pid) + " (#4935)" + suffix);
    }
    *done = true;
}

} // namespace orven::engine
