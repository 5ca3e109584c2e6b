// The two schemes of the app: orven:// serves the embedded web application,
// ipc:// carries the page's command calls.

#include <algorithm>
#include <atomic>

#include "host/asset_protocol.h"
#include "host/command_route.h"
#include "host/host_internal.h"
#include "host/ipc_request.h"
#include "core/shell_log.h"

namespace orven::host {
namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
    const std::vector<std::pair<std::string, std::string>>& headers)
{
    auto* bytes = g_bytes_new(body.data(), body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<HostApp*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = serve_asset(app.context(), path ? path : "");
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", answer.content_type } };
    if (answer.content_security_policy)
        headers.emplace_back("Content-Security-Policy", *answer.content_security_policy);
    respond(request, answer.status, answer.content_type, std::move(answer.body), headers);
}

std::map<std::string, std::string> lowered_headers(WebKitURISchemeRequest* request)
{
    std::map<std::string, std::string> out;
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers)
        return out;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            std::string key(name);
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            auto& map = *static_cast<std::map<std::string, std::string>*>(data);
            if (auto it = map.find(key); it != map.end())
                it->second += ", " + std::string(value);
            else
                map.emplace(std::move(key), value);
        },
        &out);
    return out;
}

// Reads at most `limit` + 1 bytes: enough for the caller to see that a body
// is too large without holding all of it.
std::string read_body(WebKitURISchemeRequest* request, std::size_t limit)
{
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return body;
    char buffer[65536];
    while (body.size() <= limit) {
        gsize read = 0;
        gsize want = std::min<std::size_t>(sizeof buffer, limit + 1 - body.size());
        if (!g_input_stream_read_all(stream, buffer, want, &read, nullptr, nullptr))
            break;
        body.append(buffer, read);
        if (read < want)
            break;
    }
    g_object_unref(stream);
    return body;
}

std::vector<std::pair<std::string, std::string>> cors_headers(const std::map<std::string, std::string>& request_headers)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto origin = request_headers.find("origin");
    // Only the app's own pages may read the answers.
    if (origin != request_headers.end() && origin->second == app_origin) {
        out.emplace_back("Access-Control-Allow-Origin", std::string(app_origin));
        out.emplace_back("Vary", "Origin");
    }
    return out;
}

// One pending answer. Whoever holds the last copy of the responder without
// having answered makes the call fail instead of leaving the page waiting.
struct PendingCall {
    std::weak_ptr<HostApp> app;
    WebKitURISchemeRequest* request;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string command;
    std::atomic<bool> answered { false };

    void finish(std::expected<nlohmann::json, std::string> reply)
    {
        if (answered.exchange(true))
            return;
        auto host = app.lock();
        if (!host) {
            return;
        }
        auto* req = request;
        g_object_ref(req);
        auto headers_copy = headers;
        auto done = [req, reply = std::move(reply), headers_copy]() {
            if (reply)
                respond(req, 200, "application/json",
                    reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), headers_copy);
            else
                respond(req, 400, "text/plain; charset=utf-8", reply.error(), headers_copy);
            g_object_unref(req);
        };
        if (host->on_main_thread())
            done();
        else
            host->run_on_main(std::move(done));
    }

    ~PendingCall()
    {
        if (!answered.load())
            finish(std::unexpected("Command " + command + " ended without an answer"));
        // WebKit objects are only touched on the GTK thread.
        auto* req = request;
        if (auto host = app.lock(); host && !host->on_main_thread())
            host->run_on_main([req] { g_object_unref(req); });
        else
            g_object_unref(req);
    }
};

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<HostApp*>(data);
    auto headers = lowered_headers(request);
    auto cors = cors_headers(headers);
    std::string method = webkit_uri_scheme_request_get_http_method(request) ?: "GET";

    if (method == "OPTIONS") {
        auto allow = cors;
        if (!allow.empty()) {
            allow.emplace_back("Access-Control-Allow-Methods", "POST");
            if (auto h = headers.find("access-control-request-headers"); h != headers.end())
                allow.emplace_back("Access-Control-Allow-Headers", h->second);
            allow.emplace_back("Access-Control-Max-Age", "600");
        }
        respond(request, 204, "text/plain", "", allow);
        return;
    }
    if (method != "POST") {
        respond(request, 405, "text/plain; charset=utf-8", "commands are sent with POST", cors);
        return;
    }

    auto* view = webkit_uri_scheme_request_get_web_view(request);
    std::string label;
    {
        auto& impl = app.impl();
        std::lock_guard lock(impl.windows_lock);
        for (const auto& [name, window] : impl.windows)
            if (window->view() == view)
                label = name;
    }
    const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    auto origin = headers.count("origin") ? headers["origin"] : std::string();
    bool from_app = is_app_call(view_uri ? view_uri : "", origin);

    Invocation call;
    call.command = command_from_ipc_path(webkit_uri_scheme_request_get_path(request) ?: "");
    call.window_label = label;
    call.origin = origin;
    auto content_type = headers.count("content-type") ? headers["content-type"] : std::string();
    auto filled = fill_invocation_body(call, content_type, read_body(request, max_body_bytes(content_type)));
    call.headers = std::move(headers);

    auto pending = std::make_shared<PendingCall>();
    pending->app = app.weak_from_this();
    pending->request = request;
    g_object_ref(request);
    pending->headers = cors;
    pending->command = call.command;
    call.respond = [pending](std::expected<nlohmann::json, std::string> reply) { pending->finish(std::move(reply)); };

    if (!filled) {
        call.respond(std::unexpected(filled.error()));
        return;
    }
    auto& impl = app.impl();
    auto route = route_command(call.command, label, from_app, [&](std::string_view name) {
        return impl.plugin_commands.find(name) != impl.plugin_commands.end();
    });
    switch (route.kind) {
    case CommandRoute::Kind::Reject:
        call.respond(std::unexpected(route.rejection));
        return;
    case CommandRoute::Kind::Plugin: {
        auto handler = impl.plugin_commands.find(call.command)->second;
        handler(impl.handle(), std::move(call));
        return;
    }
    case CommandRoute::Kind::Program:
        if (impl.commands) {
            impl.commands(impl.handle(), std::move(call));
        } else {
            auto name = call.command;
            call.respond(std::unexpected("Command " + name + " not found"));
        }
        return;
    }
}

// asset://localhost/<percent-encoded absolute path>: a local file that the
// shell admitted (a file picked in the open dialog), nothing else.
void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto& app = *static_cast<HostApp*>(data);
    auto headers = lowered_headers(request);
    auto cors = cors_headers(headers);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string_view path_text = raw ? raw : "";
    if (path_text.starts_with('/'))
        path_text.remove_prefix(1);
    auto path = percent_decode_lossy(path_text);
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    bool allowed = false;
    if (!ec && canonical.is_absolute()) {
        std::lock_guard lock(app.impl().asset_scope_lock);
        allowed = app.impl().asset_scope.contains(canonical.string());
    }
    if (!allowed) {
        respond(request, 403, "text/plain; charset=utf-8", "asset not allowed", cors);
        return;
    }
    auto* file = g_file_new_for_path(canonical.c_str());
    GError* error = nullptr;
    auto* stream = g_file_read(file, nullptr, &error);
    auto size = std::filesystem::file_size(canonical, ec);
    g_object_unref(file);
    if (!stream || ec) {
        if (stream)
            g_object_unref(stream);
        respond(request, 404, "text/plain; charset=utf-8", error ? error->message : "cannot read the file", cors);
        g_clear_error(&error);
        return;
    }
    char* guessed = g_content_type_guess(canonical.c_str(), nullptr, 0, nullptr);
    char* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    auto* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime ? mime : "application/octet-stream");
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : cors)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_free(mime);
    g_free(guessed);
}

} // namespace

void register_schemes(HostApp& app, WebKitWebContext* context)
{
    auto* security = webkit_web_context_get_security_manager(context);
    for (auto scheme : { app_scheme, ipc_scheme, std::string_view("asset") }) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), on_app_scheme, &app, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(ipc_scheme).c_str(), on_ipc_scheme, &app, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, &app, nullptr);
}

// Files the user picked in an open dialog join the asset scope, so the page
// can read them through asset://.
Unit HostApp::allow_asset_file(const std::string& path)
{
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec || !canonical.is_absolute())
        return fail("cannot admit " + path + " to the asset scope");
    std::lock_guard lock(m_impl->asset_scope_lock);
    m_impl->asset_scope.insert(canonical.string());
    return {};
}

} // namespace orven::host
