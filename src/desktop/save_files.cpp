/*
 * Writes the page's bytes to a file the user picks and copies files that already exist.
 * save_bytes_as works in a fixed order: size header, name and filters, dialog, write; a malformed
 * request therefore fails before a dialog opens. The dialog's answer arrives through a promise
 * while the calling thread waits. save_copy_to opens no dialog itself and accepts only a
 * destination chosen in an earlier one. Failures come back as error texts, with JSON parse
 * exceptions turned into such texts on the way.
 */
#include "desktop/save_files.h"
#include "core/fd.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include "desktop/text_format.h"
#include <limits>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/file_dialogs.h"

namespace orven {
namespace {

// Gives 0 to 15, or -1 for any other character, so that percent_decode can tell a bad digit from a
// zero. For 'f' the result is 'f' - 'a' + 10 = 15.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool in(unsigned char byte, unsigned char lo, unsigned char hi) { return byte >= lo && byte <= hi; }

// The position and length of the first bad UTF-8 sequence: the length is the
// maximal prefix that could have started a valid sequence (at least 1), and
// none when the text ends inside a sequence.
struct Utf8Fault {
    std::size_t index;
    std::optional<std::size_t> length;
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view text)
{
    // Plain char may be signed, in which case a byte such as 0xC3 would be negative and miss the
    // range tests below.
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Width 0 covers bytes that cannot start a sequence: stray continuation bytes 0x80 to
        // 0xBF, 0xC0 and 0xC1, and everything from 0xF5 up.
        std::size_t width = in(lead, 0xC2, 0xDF) ? 2 : in(lead, 0xE0, 0xEF) ? 3 : in(lead, 0xF0, 0xF4) ? 4 : 0;
        if (width == 0)
            return Utf8Fault { i, 1 };
        // The second byte's allowed range depends on the lead byte (no
        // overlong forms, no surrogates, nothing above U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
        else if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
        // k counts the bytes accepted so far, which is the length to report. E2 82 41 fails at k =
        // 2 and gives length 2, while a text ending after E2 82 gives no length.
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n)
                return Utf8Fault { i, std::nullopt };
            bool ok = k == 1 ? in(b[i + k], lo, hi) : in(b[i + k], 0x80, 0xBF);
            if (!ok)
                return Utf8Fault { i, k };
        }
        i += width;
    }
    return std::nullopt;
}

bool usable_header_byte(unsigned char byte) { return byte == '\t' || (byte >= 32 && byte <= 126); }

} // namespace

// The lookup is case-sensitive, so the map must hold names in the lower-case form save_bytes_as
// asks for. An empty answer means different things to the callers: parse_size_header refuses it,
// while decode_header_value takes it as an empty name or as no filters.
std::string usable_header_value(const std::map<std::string, std::string>& headers, std::string_view name)
{
    auto it = headers.find(std::string(name));
    if (it == headers.end())
        return {};
    for (unsigned char byte : it->second)
        if (!usable_header_byte(byte))
            return {};
    return it->second;
}

Unit parse_size_header(std::string_view text, std::uint64_t body_length)
{
    auto digits = text;
    // One leading plus is accepted, so "+12" reads as 12; "++12" still has a sign left and fails
    // the digit test.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    std::uint64_t size = 0;
    bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    // ec catches numbers beyond 64 bits: 18446744073709551616 is refused as invalid, not wrapped
    // round to 0.
    if (!all_digits || ec != std::errc() || end != digits.data() + digits.size())
        return fail("save_bytes_as: missing or invalid x-orven-size header");
    if (size != body_length)
        return fail(format_text("save_bytes_as: expected {} bytes but received {}; nothing was written", size, body_length));
    return {};
}

Result<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // i is below the size here, so the subtraction cannot wrap. A trailing "%4" leaves two
        // characters and is refused before text[i + 2] is read.
        if (text.size() - i < 3)
            return fail("bad percent escape");
        int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return fail("invalid digit found in string");
        // "%C3" gives 12 * 16 + 3 = 195, one raw byte.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // UTF-8 is checked on the finished text because one character may span several escapes:
    // "%C3%A9" is valid as a pair, though neither byte is valid alone.
    if (auto fault = find_utf8_fault(out)) {
        if (fault->length)
            return fail(format_text("invalid utf-8 sequence of {} bytes from index {}", *fault->length, fault->index));
        return fail(format_text("incomplete utf-8 byte sequence from index {}", fault->index));
    }
    return out;
}

Result<std::pair<std::string, std::vector<FileFilter>>> decode_header_value(std::string_view name, std::string_view filters)
{
    auto decoded_name = TRY(percent_decode(name));
    std::vector<FileFilter> decoded_filters;
    // An empty filters text means no filters. It must not reach the parser, which rejects empty
    // input.
    if (!filters.empty()) {
        auto text = TRY(percent_decode(filters));
        // Only JSON's four blanks may surround the array.
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            return fail(e.what());
        }
        decoded_filters = TRY(read_file_filters(json));
    }
    return std::pair { std::move(decoded_name), std::move(decoded_filters) };
}

Unit write_whole_file(const std::string& path, std::string_view bytes)
{
    // The mode applies only when the file is created, and the process's umask narrows it; an
    // existing file keeps its permissions.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd)
        return fail_errno();
    // write may take fewer bytes than offered: of 100 bytes, a call that takes 60 leaves 40 for
    // the next round. Empty input skips the loop and leaves an empty file.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 would repeat forever if retried, and it sets no errno, so EIO stands in
        // for it.
        if (n <= 0)
            return fail_errno(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A full disk or a network file system may only report the failure here.
    return fd.close();
}

std::expected<nlohmann::json, std::string> save_bytes_as(const AppHandle& app, std::optional<std::string> raw_body,
    const std::map<std::string, std::string>& headers)
{
    if (!raw_body)
        return std::unexpected("save_bytes_as expects a raw binary body");
    if (auto size = parse_size_header(usable_header_value(headers, "x-orven-size"), raw_body->size()); !size)
        return std::unexpected(size.error().message);
    auto decoded = decode_header_value(usable_header_value(headers, "x-orven-name"), usable_header_value(headers, "x-orven-filters"));
    if (!decoded)
        return std::unexpected(decoded.error().message);

    // A std::promise cannot be copied, so the callback holds a shared pointer to it. That also
    // keeps the promise alive for as long as the callback exists.
    auto choice = std::make_shared<std::promise<std::optional<std::string>>>();
    auto picked_future = choice->get_future();
    run_save_dialog(app, std::move(decoded->first), std::move(decoded->second),
        [choice](std::optional<std::string> picked) { choice->set_value(std::move(picked)); });
    // Blocks until the callback delivers the choice. Called on the thread that runs the dialog,
    // this would wait for an answer that thread could no longer give.
    auto picked = picked_future.get();
    if (!picked)
        return nlohmann::json(nullptr);
    // The file written is the one the user picked, byte for byte; the text
    // form only goes back to the page.
    if (auto written = write_whole_file(*picked, *raw_body); !written)
        return std::unexpected(written.error().message);
    nlohmann::json result = nlohmann::json::object();
    result["path"] = path_to_text(*picked);
    result["bytes"] = static_cast<std::uint64_t>(raw_body->size());
    return result;
}

Result<std::string> save_copy_to(const std::string& src, const std::string& dest)
{
    struct stat st;
    // stat follows symbolic links, so the type checks below judge the link's target.
    if (::stat(src.c_str(), &st) != 0)
        return fail(format_text("Export not found: {}", src));
    // The page names both paths; without this check any page script could
    // copy any readable file anywhere the user may write.
    if (!is_user_chosen_save_path(dest))
        return fail(format_text("save_copy_to: {} was not chosen in a save dialog", dest));
    if (S_ISDIR(st.st_mode))
        return fail_errno(EISDIR);
    // Pipes and devices end here; reading one could block or never reach an end.
    if (!S_ISREG(st.st_mode))
        return fail(format_text("save_copy_to: {} is not a regular file", src));

    std::filesystem::path to(dest);
    std::error_code ec;
    // A bare name such as "a.bin" has no parent to create. Directories that already exist are no
    // error.
    if (to.has_parent_path()) {
        std::filesystem::create_directories(to.parent_path(), ec);
        if (ec)
            return fail_errno(ec.value());
    }
    // Without overwrite_existing the copy would fail whenever the user picked a file that already
    // exists.
    std::filesystem::copy_file(src, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return fail_errno(ec.value());
    return dest;
}

} // namespace orven
