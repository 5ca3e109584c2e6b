#include "update/update_gates.h"

#include <nlohmann/json.hpp>

#include "lifecycle/backend_requests.h"
#include "core/text_util.h"

namespace orven::update {

using nlohmann::json;

namespace {

json parse_body(std::string_view body) { return json::parse(body, nullptr, false); }

// The member `key` of `value` when `value` is an object that has it.
const json* member(const json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

} // namespace

bool read_accepted_version(std::string_view body)
{
    json doc = parse_body(body);
    const json* version = member(doc, "accepted_version");
    if (!version || !version->is_string())
        return false;
    const auto& text = version->get_ref<const std::string&>();
    return !trim_unicode_whitespace(text).empty();
}

bool read_offline_enabled(std::string_view body)
{
    json doc = parse_body(body);
    const json* data = member(doc, "data");
    const json* enabled = data ? member(*data, "enabled") : nullptr;
    return enabled && enabled->is_boolean() && enabled->get<bool>();
}

std::optional<std::string> preflight_verdict(std::string_view body)
{
    json doc = parse_body(body);
    const json* data = member(doc, "data");
    const json* safe = data ? member(*data, "safe") : nullptr;
    if (!safe || !safe->is_boolean() || safe->get<bool>())
        return std::nullopt;
    const json* reason = member(*data, "reason");
    if (reason && reason->is_string()) {
        auto trimmed = trim_unicode_whitespace(reason->get_ref<const std::string&>());
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::string(preflight_default_reason);
}

GateReply send_gate_request(PlainThread thread, HttpMethod method, std::string_view path, std::chrono::milliseconds timeout)
{
    BackendRequest request { .method = method, .path = std::string(path), .timeout = timeout, .token = read_backend_token() };
    auto reply = send_backend_request(thread, request);
    if (!reply) {
        auto kind = is_reply_body_error(reply.error()) ? GateReply::Kind::Unreadable : GateReply::Kind::Failed;
        return { kind, reply.error().message };
    }
    return { GateReply::Kind::Body, decode_reply_text(reply->body, reply->content_type) };
}

bool terms_accepted(PlainThread thread, const GateTimeouts& timeouts)
{
    auto reply = send_gate_request(thread, HttpMethod::Get, "/legal/status", timeouts.terms);
    return reply.kind == GateReply::Kind::Body && read_accepted_version(reply.text);
}

bool offline_mode_on(PlainThread thread, const GateTimeouts& timeouts)
{
    auto reply = send_gate_request(thread, HttpMethod::Get, "/settings/offline", timeouts.offline);
    return reply.kind == GateReply::Kind::Body && read_offline_enabled(reply.text);
}

} // namespace orven::update
