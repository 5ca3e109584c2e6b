#pragma once
// What the backend's log tells about its boot: the last lines, whether the
// file changed, and the step the backend announced last with a "[boot] " line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orven {

// The size and last-write time of backend.log; two stamps are equal when both
// are.
struct LogStamp {
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified {};
    bool operator==(const LogStamp&) const = default;
};

// The stamp of the file (links followed); none when it cannot be examined.
std::optional<LogStamp> log_stamp(const std::filesystem::path& file);

// The last `count` lines of the file, in file order, joined with line feeds;
// a carriage return before a line feed is dropped. Empty when the file is
// missing, unreadable or not UTF-8.
std::string log_tail(const std::filesystem::path& file, std::size_t count = 20);

// The label of the newest "[boot] " line of a tail: the text after the marker
// up to the first ":", trimmed; 1 to 60 bytes of ASCII letters, digits, blank
// and "_-/()." only. Older marked lines are never tried.
std::optional<std::string> latest_boot_step(std::string_view tail);

// Waits up to `limit` for the file's newest boot step to be `step`, looking at
// the file whenever its stamp changes (every 20 ms at most). True as soon as
// it is, also at once when it already is; false when the time is up.
bool wait_for_boot_step(const std::filesystem::path& file, std::string_view step, std::chrono::milliseconds limit);

} // namespace orven
