#include "host/ipc_request.h"

#include "host/asset_protocol.h"

namespace orven::host {

std::string command_from_ipc_path(std::string_view path)
{
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return percent_decode_lossy(path);
}

bool is_app_call(std::string_view view_uri, std::string_view origin_header)
{
    if (origin_header != app_origin)
        return false;
    // The view's own page must be on the app origin too: a page that got
    // there some other way cannot borrow the header.
    if (!view_uri.starts_with(app_origin))
        return false;
    auto rest = view_uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/';
}

namespace {

// True when arrays and objects nest deeper than `limit` anywhere in `text`.
// Brackets inside strings do not count; the text need not be valid JSON, the
// parser judges that afterwards.
bool nests_deeper_than(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

bool is_json_content_type(std::string_view content_type)
{
    auto mime = content_type.substr(0, content_type.find(';'));
    while (!mime.empty() && mime.back() == ' ')
        mime.remove_suffix(1);
    return mime == "application/json";
}

std::size_t max_body_bytes(std::string_view content_type)
{
    return is_json_content_type(content_type) ? max_json_body_bytes : max_raw_body_bytes;
}

std::expected<void, std::string> fill_invocation_body(Invocation& invocation, std::string_view content_type,
    std::string body)
{
    if (auto limit = max_body_bytes(content_type); body.size() > limit)
        return std::unexpected("the body of command " + invocation.command + " is larger than the "
            + std::to_string(limit) + " bytes the command channel takes");
    if (is_json_content_type(content_type)) {
        if (body.empty()) {
            invocation.args = nlohmann::json::object();
            return {};
        }
        if (nests_deeper_than(body, max_json_depth))
            return std::unexpected("the JSON body of command " + invocation.command + " nests deeper than "
                + std::to_string(max_json_depth) + " levels");
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded())
            return std::unexpected("invalid JSON body for command " + invocation.command);
        invocation.args = std::move(parsed);
        return {};
    }
    invocation.args = nlohmann::json::object();
    invocation.raw_body = std::move(body);
    return {};
}

} // namespace orven::host
