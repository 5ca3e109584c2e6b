/*
 * Starts the engine child and turns each outcome into a JSON answer for the page. It settles on a
 * program, opens the log and, when a private port is set, looks for an engine that already holds
 * the port or is about to. Only then does it spawn, write the spawn record and put the child into
 * the shared OllamaProcess slot, where the stop at quit finds it. With a private port it finally
 * polls until the engine listens, exits or the time is up; without one it answers right after the
 * spawn.
 */
#include "engine/engine_start.h"

#include "engine/engine_env.h"
#include "engine/engine_records.h"
#include "lifecycle/backend_spawn.h"
#include "core/data_dir.h"
#include "lifecycle/ollama_process.h"
#include "core/shell_log.h"
#include "core/text_util.h"
#include "os/tcp.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

namespace fs = std::filesystem;

namespace orven::engine {
namespace {

std::string started(pid_t pid) { return "{\"success\":true,\"pid\":" + std::to_string(pid) + "}"; }
// The status goes into the JSON unescaped, so pass only plain literals without quotes or
// backslashes.
std::string with_status(pid_t pid, const char* status)
{
    return "{\"success\":true,\"pid\":" + std::to_string(pid) + ",\"status\":\"" + status + "\"}";
}
const std::string port_in_use = "{\"success\":false,\"status\":\"port_in_use\"}";
const std::string not_installed = "{\"success\":false,\"status\":\"not_installed\"}";
std::string exited(int code) { return "{\"success\":false,\"status\":\"exited\",\"code\":" + std::to_string(code) + "}"; }

// A profile that is missing, not UTF-8 or malformed counts as no profile, and the start goes on
// without it.
std::optional<nlohmann::json> read_hardware_profile(const fs::path& data_dir)
{
    std::ifstream in(data_dir / "hardware_profile.json", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    auto text = buf.str();
    if (!valid_utf8(text))
        return std::nullopt;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A child that died of a signal reads as 128 + the signal, as a shell gives it.
int exit_code_of(const os::ExitStatus& status)
{
    // Signal 9 reads as 137. A status with neither code nor signal reads as 128.
    if (status.code)
        return *status.code;
    return 128 + status.signal.value_or(0);
}

// The pid of the held engine child when it still runs.
std::optional<pid_t> running_child_pid(OllamaProcess& engine)
{
    // The lock lasts until the function returns, so the child cannot be replaced between the state
    // test and the reading of its pid.
    auto child = engine.child.lock();
    if (!*child)
        return std::nullopt;
    auto status = (*child)->try_wait();
    // An error from try_wait and the status of an ended child both give none; only an empty status
    // means the child still runs.
    if (!status || *status)
        return std::nullopt;
    return (*child)->pid();
}

// The discovery wait: the engine executable may still be on its way into the
// engine folder. The answer when the wait ends the command, else the program.
std::variant<std::string, fs::path> discover_engine(std::uint16_t port, const StartTimings& t)
{
    auto deadline = std::chrono::steady_clock::now() + t.discovery;
    for (;;) {
        auto data_dir = resolve_data_dir();
        // A port that answers settles the matter before the folder is searched: its holder is
        // either the recorded engine or something else, and a new engine could not take the port
        // from it.
        if (os::connect_loopback(port, t.probe_timeout)) {
            if (auto pid = live_serve_pid(data_dir, port))
                return with_status(pid_t(*pid), "already_running");
            return port_in_use;
        }
        if (auto exe = find_engine_exe_deep(data_dir / engine_folder))
            return *exe;
        // The deadline is tested after both looks, so even a discovery time of zero gets one full
        // attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            append_shell_log("start_ollama: private engine not in orven_data yet; not spawning a PATH Ollama (#4853)");
            return not_installed;
        }
        std::this_thread::sleep_for(t.discovery_pause);
    }
}

} // namespace

Result<std::string> start_ollama(App& app, std::uint32_t num_threads, bool intel_gpu, std::uint32_t num_gpu, const StartTimings& t)
{
    auto& engine = app.state<OllamaProcess>();
    auto profile = read_hardware_profile(resolve_data_dir());
    auto resolved = resolve_engine_program(resolve_data_dir(), profile);
    std::string program;
    if (resolved.program) {
        program = *resolved.program;
    } else {
        // resolve_engine_program leaves the program empty only when it has read a private port, so
        // private_port is set here.
        auto found = discover_engine(*resolved.private_port, t);
        // The string alternative is a finished answer for the page; a program arrives as a path.
        if (auto* answer = std::get_if<std::string>(&found))
            return *answer;
        program = utf8_lossy(std::get<fs::path>(found).native());
    }

    os::SpawnOptions options { .executable = program, .arguments = { "serve" } };
    fs::path program_path(program);
    // /data/ollama/bin/ollama runs in /data/ollama/bin. A bare name has no folder to use, and the
    // last test excludes a root path, which is its own parent.
    if (program_path.is_absolute() && program_path.has_parent_path() && program_path.parent_path() != program_path)
        options.working_directory = program_path.parent_path();

    // options holds only the descriptor numbers, while log owns the descriptors. It has to stay
    // open until the last spawn attempt is over.
    EngineLog log;
    if (auto opened = open_engine_log(resolve_data_dir())) {
        log = std::move(*opened);
        options.standard_output = os::Stdio::to_fd(log.out.get());
        options.standard_error = os::Stdio::to_fd(log.err.get());
    } else {
        log_line("[ORVEN] start_ollama: engine log not redirected, keeping the default stdio: " + opened.error().message + " (#5091)");
        options.standard_output = os::Stdio::inherit();
        options.standard_error = os::Stdio::inherit();
    }

    auto data_dir = resolve_data_dir();
    // The port is read again after the discovery wait; this value governs the port checks, the
    // environment, the record and the final wait.
    EngineEnvInputs env_inputs { num_threads, intel_gpu, num_gpu, profile, read_private_port(data_dir), data_dir };
    auto port = env_inputs.private_port;
    if (port) {
        std::error_code ec;
        fs::create_directories(data_dir / "ollama_home", ec);
        // A free port does not prove that no engine is coming up, since a fresh child may not have
        // bound it yet. The age limit keeps an older engine that never bound the port from
        // blocking new starts.
        if (os::loopback_port_free(*port)) {
            if (auto pid = recently_spawned_serve_pid(resolve_data_dir(), *port)) {
                log_line("[ORVEN] start_ollama: serve pid " + std::to_string(*pid) + " is still binding port "
                    + std::to_string(*port) + "; not spawning a second (#5092)");
                log.close();
                return with_status(pid_t(*pid), "starting");
            }
        } else {
            log.close();
            // The held child is asked first because it needs no record; the record then covers an
            // engine that this shell does not hold.
            if (auto pid = running_child_pid(engine))
                return with_status(*pid, "already_running");
            if (auto pid = live_serve_pid(resolve_data_dir(), *port))
                return with_status(pid_t(*pid), "already_running");
            return port_in_use;
        }
    }
    options.environment = engine_environment(os::current_environment(), env_inputs);

    // The engine leaves the shell's session so it outlives the shell; the
    // quit-time stop ends it. Where leaving is refused, it stays with the
    // shell and ends with it.
    options.breakaway = true;
    auto child = os::Process::spawn(options);
    // Only a refused permission leads to the second attempt; other errors go straight to the
    // answers below.
    if (!child && child.error().code == EPERM) {
        append_shell_log("start_ollama: spawn with breakaway failed with access denied; retrying without breakaway (#4254)");
        options.breakaway = false;
        options.die_with_parent = true;
        options.new_process_group = true;
        child = os::Process::spawn(options);
    }
    log.close();
    if (!child) {
        if (child.error().code == ENOENT || child.error().code == ENOTDIR)
            return not_installed;
        return std::unexpected(child.error());
    }
    // Copied now because the handle is moved into the shared slot below.
    pid_t pid = child->pid();
    // Written before the wait, so a second start call meanwhile finds this pid and answers
    // "starting". Taking the time right after the spawn keeps created close to the process's start
    // time.
    if (port)
        write_spawn_record(resolve_data_dir(), std::uint32_t(pid), *port, unix_time_now());
    {
        // This lock ends with the block, before stop_done is locked. The quit locks stop_done
        // first and child inside it, so holding child while asking for stop_done could deadlock.
        auto slot = engine.child.lock();
        slot->reset();
        slot->emplace(std::move(*child));
    }
    *engine.stop_done.lock() = false;
    if (!port)
        return started(pid);

    auto deadline = std::chrono::steady_clock::now() + t.start_wait;
    for (;;) {
        std::this_thread::sleep_for(t.start_pause);
        {
            // Held only for a look at the child, not during the sleep or the connect, so the quit
            // can take the slot between rounds.
            auto slot = engine.child.lock();
            if (!*slot)
                return started(pid);
            auto status = (*slot)->try_wait();
            // The outer test tells that try_wait worked, the inner one that the child has ended.
            // After an error the child is asked again in the next round.
            if (status && *status) {
                int code = exit_code_of(**status);
                slot->reset();
                return exited(code);
            }
        }
        // Probed after the exit test, so an engine found to have ended is reported as exited even
        // if another process answers on the port.
        if (os::connect_loopback(*port, t.probe_timeout))
            return started(pid);
        // A child that runs but does not listen yet counts as started. By default a round takes
        // from 200 to about 350 ms, pause and probe together, within 6000 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            return started(pid);
    }
}

} // namespace orven::engine
