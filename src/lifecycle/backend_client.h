#pragma once
// The backend's address, its session token, and the one HTTP client every
// backend request goes through.
//
// Requests go to http://127.0.0.1:<BACKEND_PORT><path>. The client never uses
// a proxy for them, whatever the environment says: a proxy would see the
// session token. The token travels as X-ORVEN-Token on every request except
// GET /health and GET /system/token.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/runtime.h"
#include "core/result.h"

namespace orven {

inline constexpr std::string_view backend_token_header = "X-ORVEN-Token";

// ORVEN_BACKEND_PORT as given: trimmed, an unsigned 16-bit decimal with one
// optional leading "+"; 8000 when absent or unusable.
std::uint16_t parse_port(std::optional<std::string_view> text);

// BACKEND_PORT: read from the environment once, at the first use.
std::uint16_t backend_port();

// Fixes BACKEND_PORT before its first use, so each test can have its own.
void set_backend_port_for_tests(std::uint16_t port);

// "http://127.0.0.1:{port}{path}".
std::string backend_url(std::string_view path);

// The text of server.token in the data directory, trimmed; none when the file
// is missing, unreadable, not UTF-8 or blank. Read afresh at every call.
std::optional<std::string> read_backend_token();

enum class HttpMethod { Get, Post };

struct BackendRequest {
    HttpMethod method = HttpMethod::Get;
    std::string path;                       // begins with "/"
    std::chrono::milliseconds timeout { 1000 };   // bounds the whole exchange
    std::optional<std::string> token;       // left off for /health and /system/token
    std::optional<std::string> json_body;   // sent as application/json
};

struct BackendReply {
    long status = 0;
    std::string body;
    std::string content_type;   // empty when the reply named none
};

// True when the token may travel as a header value: no byte below 32 other
// than tab, and no 127.
bool valid_header_value(std::string_view value);

// Sends one request on the shared client and waits for the whole reply. A
// transport failure, the time-out, or a token that cannot be a header value
// (nothing is sent then) is an error whose text describes the failure.
Result<BackendReply> send_backend_request(PlainThread, const BackendRequest& request);

// A request whose reply had begun (its status line arrived) but whose body
// could not be read whole fails with a text that starts with this, so that
// callers can tell an unreadable reply from a request that got no answer.
inline constexpr std::string_view reply_body_error_prefix = "error decoding response body: ";
inline bool is_reply_body_error(const Error& error) { return error.message.starts_with(reply_body_error_prefix); }

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_line(long status);

} // namespace orven
