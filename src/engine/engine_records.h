#pragma once
// What the engine start and the engine stop at quit share: the private port,
// the spawn record that names the engine we started, the tests that tell an
// engine process, the engine log and the choice of the engine program.
// Nothing here keeps state: every call reads the files and the process table
// afresh.

#include "os/process_table.h"
#include "core/fd.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace orven::engine {

inline constexpr const char* private_port_file = "ollama_private_port";
inline constexpr const char* spawn_record_file = "ollama_private_spawn";
inline constexpr const char* engine_log_file = "ollama_engine.log";
inline constexpr const char* engine_folder = "ollama";
inline constexpr std::uint16_t stock_engine_port = 11434;
// Below this distance between `created` and a process's start time, the
// record and the process are the same.
inline constexpr double record_start_tolerance_s = 2.0;
inline constexpr double recent_spawn_s = 15.0;

// The private port from the data directory's port file: 1025 to 65535 and
// not the stock engine port. None means the private-engine policy is off.
std::optional<std::uint16_t> read_private_port(const std::filesystem::path& data_dir);
std::optional<std::uint16_t> parse_private_port(const std::string& text);

// {"pid":N,"created":S.mmm,"port":P}, created null when the clock is unknown.
std::string spawn_record_text(std::uint32_t pid, std::uint16_t port, std::optional<double> created);

// Writes the record unless the record on file still names a different live
// engine (then logs and keeps it). Every failure is silent.
void write_spawn_record(const std::filesystem::path& data_dir, std::uint32_t pid, std::uint16_t port, std::optional<double> created);

// The record's pid (low 32 bits of a non-negative integer), or none.
std::optional<std::uint32_t> record_pid(const nlohmann::json& record);

// Whether the record names this live process on this port; the pid is the
// record's and only meaningful on a match.
std::pair<bool, std::uint32_t> spawn_record_matches(
    const std::string& record_text, std::uint16_t port, const std::string& process_name, std::int64_t process_start_time);

// The recorded engine that still runs and fits its record.
std::optional<std::uint32_t> live_serve_pid(const std::filesystem::path& data_dir, std::uint16_t port);
// The recorded engine that fits its record and was spawned 0 to 15 s ago.
std::optional<std::uint32_t> recently_spawned_serve_pid(const std::filesystem::path& data_dir, std::uint16_t port);
// The same with the clock given (seconds since 1970, none before 1970).
std::optional<std::uint32_t> recently_spawned_serve_pid(
    const std::filesystem::path& data_dir, std::uint16_t port, std::optional<double> now);

bool is_ollama_family(const std::string& process_name);

// The canonical executable path of a process (relative paths joined onto its
// working folder), or none.
std::optional<std::filesystem::path> canonical_exe_path(const os::ProcessInfo& process);

// The executable lies below the folder, component by component, and is not
// the folder itself.
bool exe_under_engine_dir(const std::filesystem::path& exe, const std::filesystem::path& engine_dir);

// Two descriptors of ollama_engine.log opened for appending: one for the
// engine's standard output, one for its standard error. The caller closes
// them once the child has its copies; they close by themselves otherwise.
struct EngineLog {
    Fd out;
    Fd err;
    void close();
};
Result<EngineLog> open_engine_log(const std::filesystem::path& data_dir);

// The engine program to run, or (policy on and no engine found) none together
// with the private port.
struct EngineProgram {
    std::optional<std::string> program;
    std::optional<std::uint16_t> private_port;
};
EngineProgram resolve_engine_program(const std::filesystem::path& data_dir, const std::optional<nlohmann::json>& hardware_profile);

// Wall-clock seconds since 1970 with fraction; none when the clock lies
// before 1970.
std::optional<double> unix_time_now();

} // namespace orven::engine
