/*
 * Decides at set-up whether to reuse a backend that already answers or to launch the bundled one,
 * and prepares everything the launched process needs. ensure_backend probes health first; only
 * when that fails does spawn_backend locate the executable, rotate the log, build the environment
 * and start the child. The start and restart code also calls spawn_backend directly. The engine
 * finders supply one environment value and report a missing engine as none, which does not stop
 * the launch.
 */
#include "lifecycle/backend_spawn.h"
#include "core/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include "config/app_config.h"
#include "lifecycle/adopted_watch.h"
#include "lifecycle/backend_client.h"
#include "lifecycle/backend_requests.h"
#include "core/data_dir.h"
#include "lifecycle/port_owner.h"
#include "core/shell_log.h"

namespace orven {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes an unreadable or missing path count as "no" instead of throwing;
// is_folder does the same.
bool is_file(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The application's local-data folder, the parent of the data directory; the
// backend runs there.
fs::path backend_working_directory()
{
    fs::path base = local_app_data_dir();
    if (base.empty())
        return ".";
    return base / std::string(config::identifier);
}

} // namespace

// The order of the names is the preference: with both files present, orven-engine wins.
std::optional<fs::path> find_engine_exe(const fs::path& folder)
{
    for (const char* name : { "orven-engine", "ollama" }) {
        fs::path candidate = folder / name;
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Goes one level down and no further. A folder that does not exist or cannot be listed gives none.
std::optional<fs::path> find_engine_exe_deep(const fs::path& folder)
{
    if (auto hit = find_engine_exe(folder))
        return hit;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (is_folder(it->path()))
            if (auto hit = find_engine_exe(it->path()))
                return hit;
    }
    return std::nullopt;
}

Result<os::Process> spawn_backend(App& app)
{
    auto resources = app.resource_dir();
    if (!resources)
        return fail("could not resolve the app's resource directory: " + resources.error().message);
    // Checked before anything is touched, so a missing executable leaves the previous logs in
    // place.
    fs::path exe = *resources / "backend" / "orven-backend";
    std::error_code ec;
    auto exe_status = fs::status(exe, ec);
    if (ec || !fs::exists(exe_status)) {
        std::string text = "no bundled backend at " + exe.string() + " (dev? run uvicorn manually)";
        log_line("[ORVEN] " + text);
        return fail(text);
    }

    fs::path cwd = backend_working_directory();
    fs::path data = resolve_data_dir();
    // A failure here does not end the launch. If the log file then cannot be opened, the backend
    // runs with its output discarded.
    ec = create_data_dir(data);
    fs::path log = data / "backend.log";
    // The rename must come before the open below, whose O_TRUNC would wipe the last run's log. It
    // replaces an older backend.prev.log, so one earlier run is kept.
    if (fs::exists(log, ec))
        fs::rename(log, data / "backend.prev.log", ec);
    // Mode 0600 lets only the owner read the log. O_CLOEXEC keeps this descriptor from leaking
    // into programs the shell starts.
    Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));

    // Starts from the shell's own environment, so the backend inherits whatever is not overridden
    // below.
    os::Environment env = os::current_environment();
    env["ORVEN_SIDECAR_PORT"] = std::to_string(backend_port());
    fs::path models = *resources / "models" / "st";
    // Offline mode is set only together with a bundled models folder; without one the backend
    // keeps the inherited settings.
    if (is_folder(models)) {
        env["SENTENCE_TRANSFORMERS_HOME"] = models.string();
        env["HF_HUB_OFFLINE"] = "1";
    }
    std::optional<fs::path> engine;
    // On Linux this link names the running executable, so the engine is first looked for beside
    // the shell, in that folder alone. Only when it is not there is the data directory's ollama
    // folder searched, including its direct subfolders.
    auto own_exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && own_exe.has_parent_path())
        engine = find_engine_exe(own_exe.parent_path());
    if (!engine)
        engine = find_engine_exe_deep(data / "ollama");
    if (engine)
        env["ORVEN_BUNDLED_OLLAMA"] = engine->string();
    env["ORVEN_STOCK_OLLAMA_DIR"] = (data / "ollama").string();
    env["ORVEN_LIBPACK_DIR"] = (data / "py_libs").string();
    env["ORVEN_SHELL_PID"] = std::to_string(::getpid());

    // Output and errors share one descriptor, so both land in backend.log. log_fd must stay open
    // until spawn has returned.
    os::SpawnOptions options {
        .executable = exe.string(),
        .environment = std::move(env),
        .working_directory = cwd,
        .standard_input = os::Stdio::inherit(),
        .standard_output = log_fd ? os::Stdio::to_fd(log_fd.get()) : os::Stdio::null(),
        .standard_error = log_fd ? os::Stdio::to_fd(log_fd.get()) : os::Stdio::null(),
        // The backend and whatever it starts end with the shell, however the
        // shell ends.
        .die_with_parent = true,
        .new_process_group = true,
    };
    auto child = os::Process::spawn(options);
    // The child has its own copy now.
    log_fd.reset();
    if (!child) {
        std::string text = "failed to spawn backend: " + child.error().message;
        log_line("[ORVEN] " + text);
        return fail(text);
    }
    log_line("[ORVEN] spawned backend sidecar pid=" + std::to_string(child->pid()));
    return std::move(*child);
}

// None means either "adopted" or "could not spawn", and the caller is not told which;
// setup_backend arms the crash watch only when it gets a child.
std::optional<os::Process> ensure_backend(const AppHandle& app, PlainThread thread)
{
    if (backend_health_ok(thread)) {
        std::uint16_t port = backend_port();
        // The owner is looked up for the log line only; failing to find it does not prevent the
        // reuse.
        auto owner = port_owner(port);
        if (owner)
            log_line("[ORVEN] backend already healthy on :" + std::to_string(port) + " \u2014 reusing it (owner: pid="
                + std::to_string(owner->pid) + " name=" + owner->name + ")");
        else
            log_line("[ORVEN] backend already healthy on :" + std::to_string(port)
                + " \u2014 reusing it (owner: could not be determined)");
        // An adopted backend is not our child, so there is no process record to poll for its exit;
        // this separate watch covers it.
        start_adopted_backend_watch(app);
        return std::nullopt;
    }
    // The error is dropped here because set-up continues without a child.
    auto child = spawn_backend(*app);
    if (!child)
        return std::nullopt;
    return std::move(*child);
}

} // namespace orven
