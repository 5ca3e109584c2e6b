#pragma once
// Reading one call on the command channel (POST ipc://localhost/<command>)
// into an Invocation. Pure logic; the scheme handler feeds it.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "app/app.h"

namespace orven::host {

inline constexpr std::string_view ipc_scheme = "ipc";

// The command name: the request path without its leading "/",
// percent-decoded. Empty when the path names nothing.
std::string command_from_ipc_path(std::string_view path);

// The call comes from the app itself only when both the page that the view
// shows and the request's Origin header are the app's own origin.
bool is_app_call(std::string_view view_uri, std::string_view origin_header);

// The largest bodies the channel takes. Command arguments are small; a raw
// body carries a file the page saves, which the shell holds whole in memory.
inline constexpr std::size_t max_json_body_bytes = 16u << 20;
inline constexpr std::size_t max_raw_body_bytes = 1u << 30;
// Deeper JSON has no use in any command, and walking it (to answer, or to
// pass an event on to the page) would run the shell out of stack.
inline constexpr std::size_t max_json_depth = 128;

bool is_json_content_type(std::string_view content_type);
// The largest body read for a call of this content type; a reader stops one
// byte past it so that fill_invocation_body can tell the call it was too large.
std::size_t max_body_bytes(std::string_view content_type);

// A JSON content type makes the body the arguments (an empty body is an empty
// object); anything else is a raw body. An unreadable JSON body, one nested
// deeper than max_json_depth or a body over its size limit is an error text
// for the page.
std::expected<void, std::string> fill_invocation_body(Invocation& invocation, std::string_view content_type,
    std::string body);

} // namespace orven::host
