#pragma once
// The six backend requests that lifecycle code blocks on. Each is one exchange
// with its own time-out, made exactly once; it gives a small result or only
// logs, and the caller decides what follows. They take a PlainThread: no
// task of the runtime may call them (see app/runtime.h).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/runtime.h"

namespace orven {

using OptionalToken = std::optional<std::string>;

// GET /health answered with a 2xx status. Never logs.
bool backend_health_ok(PlainThread);

// GET /health got any HTTP reply at all (a 503 is an answer). Never logs.
bool backend_answers(PlainThread);

// POST /system/shell-pid with the body; the reply's JSON value on a 2xx reply
// whose body parses, none otherwise.
std::optional<nlohmann::json> hand_off_shell_pid(PlainThread, const nlohmann::json& body, const OptionalToken& token);

// POST /system/shutdown accepted with a 2xx status.
bool request_graceful_shutdown(PlainThread, const OptionalToken& token);

// POST /system/checkpoint; its outcome is only logged, and the body never is.
void fallback_pre_quit_checkpoint(PlainThread, const OptionalToken& token);

// POST /ollama/stop; its outcome is only logged.
void stop_managed_ollama(PlainThread, const OptionalToken& token);

// The checkpoint reply's body as text: by the byte-order mark when there is
// one, else by the charset its content type names, else as UTF-8. Bytes that
// do not decode are replaced.
std::string decode_reply_text(const std::string& body, const std::string& content_type);

} // namespace orven
