#pragma once
// Fatal internal errors. `panic` raises one; on a background thread or task
// of the runtime it ends only that thread or task, on the main thread it ends
// the process. Once init_logging has installed the hook, every fatal error is
// recorded in logs/shell_panic.json in the data directory and logged as
// "[ORVEN] PANIC at <file>:<line>".

#include <exception>
#include <filesystem>
#include <source_location>
#include <string>

namespace orven {

class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location location)
        : m_message(std::move(message))
        , m_location(location)
    {
    }
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::source_location& location() const { return m_location; }

private:
    std::string m_message;
    std::source_location m_location;
};

[[noreturn]] void panic(std::string message, std::source_location location = std::source_location::current());

// "<file>:<line>", the file named from the source tree's top ("src/...").
std::string panic_location_text(const std::source_location& location);

// Writes {"at_unix_s":..,"location":".."} (compact, no line break) to
// <data_dir>/logs/shell_panic.json, creating the folder, then logs the PANIC
// line. Never fails: a record that cannot be written is skipped.
void write_panic_report(const std::filesystem::path& data_dir, const std::string& location);

// Resolves the data directory, starts the shell log there and installs the
// fatal-error hook with a copy of that directory.
void init_logging();

} // namespace orven
