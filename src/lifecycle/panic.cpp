/*
 * Turns a fatal error into a JSON record on disk and a log line. init_logging stores the data
 * directory and installs two entry points, the runtime's failure reporter and the terminate
 * handler; both lead through report_current_exception to write_panic_report. The source location
 * reaches the record and the log line, the message a Panic carries does not. g_hook_lock guards
 * the stored directory and the installed flag.
 */
#include "lifecycle/panic.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/runtime.h"
#include "core/data_dir.h"
#include "core/shell_log.h"

namespace orven {
namespace {

std::mutex g_hook_lock;
std::filesystem::path g_hook_dir;
bool g_hook_installed = false;

// Reports the exception being handled; called inside a catch block (the
// runtime's failure reporter, the terminate handler).
void report_current_exception()
{
    std::string location = "unknown location";
    try {
        // Rethrowing is how the exception's type is found: a Panic gives its location, any other
        // exception, or none at all, leaves "unknown location".
        if (auto current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const Panic& p) {
        location = panic_location_text(p.location());
    } catch (...) {
    }
    std::filesystem::path dir;
    {
        // Copied out so that the lock is not held during the file and log writes.
        std::lock_guard lock(g_hook_lock);
        dir = g_hook_dir;
    }
    write_panic_report(dir, location);
}

void on_runtime_failure(std::string_view) { report_current_exception(); }

[[noreturn]] void on_terminate()
{
    // A fatal error that reached the top of the main thread (or of a thread
    // that nobody guards) ends the process after it has been recorded.
    report_current_exception();
    std::_Exit(101);
}

} // namespace

std::string panic_location_text(const std::source_location& location)
{
    std::string_view file = location.file_name();
    if (auto at = file.rfind("/src/"); at != std::string_view::npos)
        file.remove_prefix(at + 1);
    else if (auto at2 = file.rfind("/tests/"); at2 != std::string_view::npos)
        file.remove_prefix(at2 + 1);
    return std::string(file) + ":" + std::to_string(location.line());
}

void panic(std::string message, std::source_location location) { throw Panic(std::move(message), location); }

void write_panic_report(const std::filesystem::path& data_dir, const std::string& location)
{
    nlohmann::json record = { { "at_unix_s", unix_seconds_now() }, { "location", location } };
    std::error_code ec;
    auto logs = data_dir / "logs";
    std::filesystem::create_directories(logs, ec);
    if (!ec && std::filesystem::is_directory(logs, ec)) {
        std::ofstream out(logs / "shell_panic.json", std::ios::binary | std::ios::trunc);
        out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    log_line("[ORVEN] PANIC at " + location);
}

void init_logging()
{
    auto dir = resolve_data_dir();
    init_shell_log(dir);
    {
        std::lock_guard lock(g_hook_lock);
        g_hook_dir = dir;
        // A repeated call still updates the directory, but installs the handlers only once.
        if (g_hook_installed)
            return;
        g_hook_installed = true;
    }
    set_runtime_failure_reporter(on_runtime_failure);
    std::set_terminate(on_terminate);
}

} // namespace orven
