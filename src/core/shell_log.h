#pragma once
// The shell log: every message goes to standard error and is appended to
// shell.log in the data directory as "[<unix seconds>] <message>".

#include <filesystem>
#include <string_view>

namespace orven {

// Writes the message and a line feed to standard error, then appends it to
// shell.log (once init_shell_log has run). Never fails.
void log_line(std::string_view message);

// Appends one line to shell.log, rotating it to shell.prev.log first when it
// is larger than 1,000,000 bytes. Ignores every error.
void append_shell_log(std::string_view message);

// Creates the data directory (ignoring failure) and fixes the log's path; the
// first call wins.
void init_shell_log(const std::filesystem::path& data_dir);

// Test hook: the clock the log stamps lines with.
using UnixClock = long long (*)();
void set_shell_log_clock_for_tests(UnixClock clock);

long long unix_seconds_now();

} // namespace orven
