// Opening addresses and files with the desktop's default application, and
// revealing an item in the file manager (never through a shell).

#include <sys/stat.h>

#include "host/host_internal.h"

namespace orven::host {

namespace {

std::string uri_for(const std::string& uri_or_path)
{
    auto colon = uri_or_path.find(':');
    bool has_scheme = colon != std::string::npos && colon > 1 && uri_or_path.front() != '/';
    if (has_scheme)
        return uri_or_path;
    auto* file = g_file_new_for_path(uri_or_path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

Unit launch_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "no application opens " + uri;
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

} // namespace

Unit HostApp::open_with_default_handler(const std::string& uri_or_path)
{
    auto uri = uri_for(uri_or_path);
    if (uri.empty())
        return fail("cannot open " + uri_or_path);
    return launch_uri(uri);
}

Unit HostApp::reveal_item(const std::string& path)
{
    // A file manager happily "shows" a path that does not exist; the caller
    // is told instead.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail_errno();
    auto uri = uri_for(path);
    GError* error = nullptr;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        const char* uris[] = { uri.c_str(), nullptr };
        auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    g_clear_error(&error);
    // No file manager service: open the folder that holds the item.
    auto parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return fail("cannot reveal " + path);
    return launch_uri(uri_for(parent.string()));
}

} // namespace orven::host
