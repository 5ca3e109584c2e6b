#pragma once
// RFC 3339 date-times as release manifests carry them in `pub_date`, and as the
// page receives them in `pubDate`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orven::update {

struct DateTime {
    std::int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offset_seconds = 0;   // east of UTC
};

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM)". Also takes what cannot be
// written back as RFC 3339 (a signed, longer year; an offset of 24 hours or
// more; an offset with seconds) so that the writer can tell it apart from
// text that is not a date at all.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "Z" for a zero offset, the fraction only when it is not zero, without
// trailing zeros. None for a year outside 0..9999, an offset of 24 hours or
// more, or an offset with seconds.
std::optional<std::string> format_rfc3339(const DateTime& time);

} // namespace orven::update
