/*
 * Makes the blocking HTTP exchanges with the backend that start-up, shutdown and the updater guard
 * rely on, and turns each reply into a bool, a JSON value or a log line. A request builds its
 * options with its own time-out from lifecycle_timing() and hands them to send_backend_request. A
 * missing reply (no answer at all) is handled apart from a reply with a non-2xx status. The text
 * decoders serve the checkpoint request, whose reply is searched as text rather than parsed.
 * Nothing is kept between calls.
 */
#include "lifecycle/backend_requests.h"

#include <algorithm>
#include <cctype>

#include "lifecycle/backend_client.h"
#include "core/shell_log.h"
#include "core/text_util.h"
#include "core/timing.h"

namespace orven {

namespace {

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Both health checks share this probe and differ only in how they read the result:
// backend_health_ok wants a 2xx status, backend_answers accepts any reply.
Result<BackendReply> get_health(PlainThread t)
{
    return send_backend_request(t, { .method = HttpMethod::Get, .path = "/health", .timeout = lifecycle_timing().health_timeout });
}

std::string lower_ascii(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F could give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Gives the lower-cased charset name, or an empty string when none is named. For example,
// text/plain; charset="UTF-8"; x=1 gives utf-8.
std::string charset_of(const std::string& content_type)
{
    std::string ct = lower_ascii(content_type);
    auto at = ct.find("charset=");
    if (at == std::string::npos)
        return {};
    // The 8 skips the length of "charset=". The value is cut at the next parameter first, then
    // trimmed, then unquoted, because the quotes are only recognised at the very ends.
    std::string value = ct.substr(at + 8);
    auto end = value.find(';');
    if (end != std::string::npos)
        value.resize(end);
    std::string_view v = trim_unicode_whitespace(value);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Appends one code point as one to four UTF-8 bytes: the lead byte carries the top bits and each
// following byte six more. U+00E9 becomes C3 A9, for instance. It does no checking, so callers
// must pass a value up to 0x10FFFF that is not a surrogate.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Turns UTF-16 bytes without a byte-order mark into UTF-8. Broken input never fails: a lone
// surrogate or a leftover odd byte becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little_endian)
{
    std::string out;
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return little_endian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    };
    std::size_t i = 0;
    // The bound i + 1 keeps unit() inside the buffer, since it reads two bytes; an empty body
    // skips the loop.
    for (; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of a pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of 2 skips the low half, which would otherwise
                // be read again as a lone surrogate.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Reached for a high surrogate with no low one after it, or a low one on its own. Only one
        // unit is consumed, so the unit that follows is still decoded normally.
        if (u >= 0xD800 && u <= 0xDFFF)
            append_utf8(out, 0xFFFD);
        else
            append_utf8(out, u);
    }
    if (i < bytes.size())
        append_utf8(out, 0xFFFD);
    return out;
}

// Latin-1 byte values equal their code points, so each byte is passed on directly. The unsigned
// loop variable keeps bytes from 0x80 up from turning negative.
std::string decode_latin1(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        append_utf8(out, c);
    return out;
}

} // namespace

std::string decode_reply_text(const std::string& body, const std::string& content_type)
{
    std::string_view bytes = body;
    // The byte-order marks are tested before the content type, so a mark wins over a charset that
    // contradicts it. The mark itself is cut off and does not appear in the text.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), false);
    std::string cs = charset_of(content_type);
    if (cs == "utf-16le")
        return decode_utf16(bytes, true);
    // Plain utf-16 gets here only without a mark, and is then read as big-endian.
    if (cs == "utf-16be" || cs == "utf-16")
        return decode_utf16(bytes, false);
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "l1" || cs == "us-ascii" || cs == "ascii" || cs == "windows-1252")
        return decode_latin1(bytes);
    // Also the path for an empty or unrecognised charset name.
    return utf8_lossy(bytes);
}

bool backend_health_ok(PlainThread t)
{
    auto reply = get_health(t);
    return reply && is_2xx(reply->status);
}

bool backend_answers(PlainThread t)
{
    return get_health(t).has_value();
}

// None covers three cases: no reply, a refused status and a body that is not JSON. The first two
// are logged, the last is not.
std::optional<nlohmann::json> hand_off_shell_pid(PlainThread t, const nlohmann::json& body, const OptionalToken& token)
{
    auto reply = send_backend_request(t,
        { .method = HttpMethod::Post, .path = "/system/shell-pid", .timeout = lifecycle_timing().shell_pid_timeout, .token = token, .json_body = body.dump() });
    if (!reply) {
        log_line("[ORVEN] #4972: shell-pid handoff failed: " + reply.error().message);
        return std::nullopt;
    }
    if (!is_2xx(reply->status)) {
        log_line("[ORVEN] #4972: backend refused the shell-pid handoff (HTTP " + status_line(reply->status) + ")");
        return std::nullopt;
    }
    // With exceptions switched off, a parse failure comes back as a discarded value and must be
    // tested before use.
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// A false result makes shutdown_backend ask for a checkpoint and then kill a spawned backend
// without waiting for it to exit by itself.
bool request_graceful_shutdown(PlainThread t, const OptionalToken& token)
{
    auto reply = send_backend_request(t,
        { .method = HttpMethod::Post, .path = "/system/shutdown", .timeout = lifecycle_timing().shutdown_request_timeout, .token = token });
    if (!reply) {
        log_line("[ORVEN] graceful shutdown request failed: " + reply.error().message);
        return false;
    }
    if (!is_2xx(reply->status)) {
        log_line("[ORVEN] graceful shutdown REFUSED by the backend (HTTP " + status_line(reply->status)
            + ") \u2014 falling back to checkpoint-then-kill; the lifespan shutdown block will not run this quit");
        return false;
    }
    return true;
}

// Used by shutdown_backend when the graceful request was not accepted, before the child is killed.
// It returns nothing because the shutdown goes on whatever the outcome.
void fallback_pre_quit_checkpoint(PlainThread t, const OptionalToken& token)
{
    auto reply = send_backend_request(t,
        { .method = HttpMethod::Post, .path = "/system/checkpoint", .timeout = lifecycle_timing().checkpoint_timeout, .token = token });
    if (!reply) {
        log_line("[ORVEN] fallback pre-quit checkpoint: request failed: " + reply.error().message);
        return;
    }
    // The whole body arrived with the reply, so it cannot fail to read here.
    std::string text = decode_reply_text(reply->body, reply->content_type);
    // The failure flag is looked for in the raw text, in its two usual spacings, so it is found
    // even when the body is not valid JSON. The status alone does not trigger the log line.
    if (text.find("\"success\":false") != std::string::npos || text.find("\"success\": false") != std::string::npos)
        log_line("[ORVEN] fallback pre-quit DuckDB checkpoint FAILED (HTTP " + status_line(reply->status) + ", success=false; body withheld)");
}

void stop_managed_ollama(PlainThread t, const OptionalToken& token)
{
    auto reply = send_backend_request(t,
        { .method = HttpMethod::Post, .path = "/ollama/stop", .timeout = lifecycle_timing().ollama_stop_timeout, .token = token });
    if (!reply) {
        log_line("[ORVEN] updater guard: backend's managed Ollama stop was unreachable (" + reply.error().message
            + "); falling back to the OS-level sweep");
        return;
    }
    // The notice is read before the status is looked at, so both log lines below can carry it. A
    // body that is not a JSON object, or a notice that is not a string, leaves the suffix empty.
    std::string suffix;
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        auto it = parsed.find("notice");
        if (it != parsed.end() && it->is_string())
            suffix = "; notice: " + it->get<std::string>();
    }
    if (is_2xx(reply->status))
        log_line("[ORVEN] updater guard: backend's managed Ollama stop succeeded (#698)" + suffix);
    else
        log_line("[ORVEN] updater guard: backend's managed Ollama stop returned HTTP " + status_line(reply->status) + suffix
            + "; falling back to the OS-level sweep");
}

} // namespace orven
