#pragma once
// The backend's three answers that stand before every update check and
// install: are the Terms of Use accepted, is offline mode on, and (before an
// install) is the user's data safely backed up. The Terms gate fails closed;
// the offline gate and the pre-flight fail open. No reader looks at the HTTP
// status: a body that reads as a verdict counts whatever the status.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/runtime.h"
#include "lifecycle/backend_client.h"

namespace orven::update {

inline constexpr std::string_view preflight_default_reason =
    "Update stopped: ORVEN could not confirm that your data is safely backed up first. Nothing has changed and "
    "your data is untouched. Please try again in a few minutes.";

// True when the top-level `accepted_version` is a string that is not blank.
bool read_accepted_version(std::string_view body);

// True only when `data.enabled` is the JSON value true.
bool read_offline_enabled(std::string_view body);

// Blocked (with the reason to show) only when `data.safe` is the JSON value
// false; none otherwise, a body that is not JSON included.
std::optional<std::string> preflight_verdict(std::string_view body);

// One gate request: the reply's text, or how it failed.
struct GateReply {
    enum class Kind {
        Body,         // the whole body arrived; `text` holds it, decoded
        Failed,       // no reply: no connection, refused, time-out; `text` is the error
        Unreadable,   // the reply began but its body could not be read; `text` is the error
    };
    Kind kind;
    std::string text;
};

struct GateTimeouts {
    std::chrono::milliseconds terms { 3000 };
    std::chrono::milliseconds offline { 3000 };
    std::chrono::milliseconds preflight { 180000 };
};

// Sends one gate request through the shared backend client, with the session
// token read just before sending (no header without one).
GateReply send_gate_request(PlainThread, HttpMethod method, std::string_view path, std::chrono::milliseconds timeout);

// The Terms gate: accepted, or refused (also when the request failed or the
// body was unreadable).
bool terms_accepted(PlainThread, const GateTimeouts& timeouts = {});

// The offline gate: on only when the backend says so; a failed request counts
// as online.
bool offline_mode_on(PlainThread, const GateTimeouts& timeouts = {});

} // namespace orven::update
