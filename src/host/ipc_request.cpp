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

std::expected<void, std::string> fill_invocation_body(Invocation& invocation, std::string_view content_type,
    std::string body)
{
    auto semi = content_type.find(';');
    auto mime = content_type.substr(0, semi);
    while (!mime.empty() && mime.back() == ' ')
        mime.remove_suffix(1);
    if (mime == "application/json") {
        if (body.empty()) {
            invocation.args = nlohmann::json::object();
            return {};
        }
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
