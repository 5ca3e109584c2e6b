#pragma once
// Ending, when the shell quits, exactly the engine processes that belong to
// this shell: the engine child it still holds, the engine its spawn record
// names once the record passes every check, and (private policy on) any
// engine serving from the private engine folder. Nobody else's engine.

#include "app/app.h"
#include "os/process_table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orven::engine {

// Runs once after each engine or backend start; later calls return at once.
// Blocks until done; logs every outcome and never fails.
void stop_private_engine_at_quit(App& app);

// None for exit code 0; else "exit code {code}: {trimmed error output}", or
// "exit code {code}" when the trimmed output is empty.
std::optional<std::string> exit_status_text(int exit_code, const std::string& error_output);

// The first failed check of the spawn record, as its reason text, or none
// when the record names a process this shell may stop.
struct RecordCheck {
    std::uint32_t pid = 0;               // the record's pid, 0 when it has none
    std::optional<std::string> refusal;  // none: stop it
};
RecordCheck check_spawn_record(const std::string& record_text, pid_t own_pid, std::optional<std::uint16_t> private_port,
    const std::vector<os::ProcessInfo>& snapshot, const std::filesystem::path& engine_dir);

// The engines serving from the engine folder (policy on), in snapshot order,
// leaving out the pids already listed.
std::vector<pid_t> scan_private_engines(const std::vector<os::ProcessInfo>& snapshot, pid_t own_pid,
    const std::filesystem::path& engine_dir, const std::vector<pid_t>& already);

} // namespace orven::engine
