/*
 * Parsing moves a cursor forward through the text, field by field, and fails unless the cursor
 * ends exactly at the end. Formatting writes the same fields back in one normal form:
 * "2024-05-01t10:00:00.500z" comes back as "2024-05-01T10:00:00.5Z". Neither converts to UTC; the
 * local time and its offset are kept side by side.
 */
#include "update/rfc3339.h"

#include <cstdio>
#include <cstdlib>

namespace orven::update {

namespace {

// A failed take or take_any leaves `pos` alone, so alternatives can be tried in turn. A failed
// digits may already have moved it, so the parse has to be given up then.
struct Reader {
    std::string_view s;
    size_t pos = 0;

    bool done() const { return pos == s.size(); }
    bool take(char c)
    {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool take_any(std::string_view chars)
    {
        if (pos < s.size() && chars.find(s[pos]) != std::string_view::npos) {
            ++pos;
            return true;
        }
        return false;
    }
    // Exactly `n` digits.
    std::optional<int> digits(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
                return std::nullopt;
            value = value * 10 + (s[pos++] - '0');
        }
        return value;
    }
};

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<DateTime> parse_rfc3339(std::string_view text)
{
    Reader r { text };
    DateTime t;

    bool negative = false;
    bool expanded = false;
    if (r.take('-'))
        negative = expanded = true;
    else if (r.take('+'))
        expanded = true;
    std::int64_t year = 0;
    int year_digits = 0;
    // The limit of nine digits bounds the year. A tenth digit is left in place and fails as a
    // missing '-'.
    while (r.pos < text.size() && text[r.pos] >= '0' && text[r.pos] <= '9' && year_digits < 9) {
        year = year * 10 + (text[r.pos++] - '0');
        ++year_digits;
    }
    // Without a sign the year has exactly four digits: "+12024" passes here and "12024" does not.
    if (year_digits < 4 || (!expanded && year_digits != 4))
        return std::nullopt;
    t.year = negative ? -year : year;

    // Each part is read only if the one before it succeeded, so one test afterwards covers missing
    // separators and missing digits alike.
    std::optional<int> month, day;
    if (r.take('-'))
        month = r.digits(2);
    if (month && r.take('-'))
        day = r.digits(2);
    if (!month || !day || !r.take_any("Tt "))
        return std::nullopt;
    auto hour = r.digits(2);
    auto minute = r.take(':') ? r.digits(2) : std::nullopt;
    auto second = minute && r.take(':') ? r.digits(2) : std::nullopt;
    if (!hour || !minute || !second)
        return std::nullopt;
    // The month must be tested before the day, because days_in_month uses it as a table index and
    // || stops at the first failure. 29 February passes for 2024 and 2000 but not for 1900. A leap
    // second, written as 60, is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(t.year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::nullopt;
    t.month = *month;
    t.day = *day;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;

    if (r.take('.')) {
        int n = 0;
        std::uint32_t nanos = 0;
        while (r.pos < text.size() && text[r.pos] >= '0' && text[r.pos] <= '9') {
            // Digits after the ninth are skipped without rounding. Shorter fractions are padded
            // below, so ".5" becomes 500000000.
            if (n < 9) {
                nanos = nanos * 10 + (text[r.pos] - '0');
                ++n;
            }
            ++r.pos;
        }
        if (n == 0)
            return std::nullopt;
        for (; n < 9; ++n)
            nanos *= 10;
        t.nanosecond = nanos;
    }

    if (r.take_any("Zz")) {
        t.offset_seconds = 0;
    } else {
        int sign;
        if (r.take('+'))
            sign = 1;
        else if (r.take('-'))
            sign = -1;
        else
            return std::nullopt;
        auto oh = r.digits(2);
        auto om = r.take(':') ? r.digits(2) : std::nullopt;
        if (!oh || !om || *om > 59)
            return std::nullopt;
        // For "-05:30" this is 5 * 3600 + 30 * 60 = 19800, stored as -19800. The hours have no
        // upper limit here beyond their two digits.
        int offset = *oh * 3600 + *om * 60;
        if (r.take(':')) {
            auto os = r.digits(2);
            if (!os || *os > 59)
                return std::nullopt;
            offset += *os;
        }
        t.offset_seconds = sign * offset;
    }
    if (!r.done())
        return std::nullopt;
    return t;
}

std::optional<std::string> format_rfc3339(const DateTime& t)
{
    if (t.year < 0 || t.year > 9999)
        return std::nullopt;
    int offset = std::abs(t.offset_seconds);
    if (offset >= 24 * 3600 || offset % 60 != 0)
        return std::nullopt;

    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(t.year), t.month, t.day, t.hour,
        t.minute, t.second);
    std::string out = buf;
    if (t.nanosecond != 0) {
        std::snprintf(buf, sizeof buf, ".%09u", t.nanosecond);
        std::string fraction = buf;
        // The loop ends because a nanosecond count other than zero has a digit that is not 0.
        // 5000000 is printed as ".005000000" and shortened to ".005".
        while (fraction.back() == '0')
            fraction.pop_back();
        out += fraction;
    }
    if (t.offset_seconds == 0) {
        out += 'Z';
    } else {
        // The sign comes from the original value and the digits from the absolute one. An offset
        // of -1800 has zero hours, which could not carry the minus, and still prints as "-00:30".
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', offset / 3600,
            offset / 60 % 60);
        out += buf;
    }
    return out;
}

} // namespace orven::update
