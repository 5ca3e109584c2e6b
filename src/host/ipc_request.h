#pragma once
// Reading one call on the command channel (POST ipc://localhost/<command>)
// into an Invocation. Pure logic; the scheme handler feeds it.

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

// A JSON content type makes the body the arguments (an empty body is an empty
// object); anything else is a raw body. An unreadable JSON body is an error
// text for the page.
std::expected<void, std::string> fill_invocation_body(Invocation& invocation, std::string_view content_type,
    std::string body);

} // namespace orven::host
