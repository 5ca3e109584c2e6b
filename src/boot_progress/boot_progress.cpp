/*
 * Finds the boot step a log file announced last and lets a caller block until a given step is the
 * newest. The wait loop polls: the file's stamp decides whether it is read again, then the tail is
 * cut out and the label parsed from it. Nothing is kept between calls, and a file that cannot be
 * read gives an empty result, not an error.
 */
#include "boot_progress/boot_progress.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/text_util.h"

namespace orven {

std::optional<LogStamp> log_stamp(const std::filesystem::path& file)
{
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status))
        return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    // Without a size the stamp still works, but changes then show only in the write time.
    if (ec)
        size = 0;
    auto modified = std::filesystem::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    return LogStamp { size, modified };
}

std::string log_tail(const std::filesystem::path& file, std::size_t count)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return {};
    std::string text = buf.str();
    // The whole file is checked, so one invalid byte far above the tail also empties the result.
    if (!valid_utf8(text))
        return {};

    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        // A final line feed adds no empty line: "a\nb\n" gives two lines.
        if (nl == std::string_view::npos)
            break;
        rest.remove_prefix(nl + 1);
    }
    // 25 lines with a count of 20 start at index 5; the comparison keeps the unsigned subtraction
    // from wrapping on shorter files.
    std::size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            out += '\n';
        out += lines[i];
    }
    return out;
}

std::optional<std::string> latest_boot_step(std::string_view tail)
{
    constexpr std::string_view marker = "[boot] ";
    std::string_view newest;
    bool found = false;
    std::string_view rest = tail;
    while (true) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.find(marker) != std::string_view::npos) {
            newest = line;
            found = true;
        }
        if (nl == std::string_view::npos)
            break;
        rest.remove_prefix(nl + 1);
    }
    if (!found)
        return std::nullopt;

    // "12:01 [boot] load model: 40%" gives "load model", since the colon is searched for only
    // after the marker.
    std::string_view label = newest.substr(newest.find(marker) + marker.size());
    if (auto colon = label.find(':'); colon != std::string_view::npos)
        label = label.substr(0, colon);
    label = trim_unicode_whitespace(label);
    if (label.empty() || label.size() > 60)
        return std::nullopt;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-'
            || c == '/' || c == '(' || c == ')' || c == '.';
        if (!ok)
            return std::nullopt;
    }
    return std::string(label);
}

bool wait_for_boot_step(const std::filesystem::path& file, std::string_view step, std::chrono::milliseconds limit)
{
    using clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds slice { 20 };
    const auto until = clock::now() + limit;
    std::optional<LogStamp> seen;
    bool first = true;
    while (true) {
        auto stamp = log_stamp(file);
        // The stamp is taken before the read, so a line appended in between changes the next stamp
        // and causes another read.
        if (stamp && (first || stamp != seen)) {
            seen = stamp;
            if (latest_boot_step(log_tail(file)) == step)
                return true;
        }
        first = false;
        auto now = clock::now();
        // Checked after the look, so a limit of zero still examines the file once.
        if (now >= until)
            return false;
        std::this_thread::sleep_for(std::min<clock::duration>(slice, until - now));
    }
}

} // namespace orven
