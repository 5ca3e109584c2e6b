// File dialogs through GtkFileChooserNative, which uses the desktop portal
// when the session has one.

#include "host/host_internal.h"

namespace orven::host {

namespace {

// True when the session bus has, or can start, the desktop portal.
bool desktop_portal_present()
{
    // This is GLib's shared session connection, so the function drops its own reference at the end
    // and never closes the connection.
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool present = false;
    // The first call finds a portal that is already running, the second one that the bus could
    // start on demand. Each waits at most 1000 ms, and a failed call just moves on to the next.
    for (const char* method : { "NameHasOwner", "ListActivatableNames" }) {
        bool owner_query = g_strcmp0(method, "NameHasOwner") == 0;
        auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, owner_query ? g_variant_new("(s)", "org.freedesktop.portal.Desktop") : nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!reply)
            continue;
        if (owner_query) {
            // GVariant writes a full gboolean here, which is wider than a bool, so `present`
            // cannot be passed directly.
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            present = owned;
        } else {
            // Only the array is allocated; the strings in it belong to `reply`, which must stay
            // alive until the loop is done.
            g_autofree const char** names = nullptr;
            g_variant_get(reply, "(^a&s)", &names);
            for (auto** name = names; name && *name; ++name)
                present = present || g_strcmp0(*name, "org.freedesktop.portal.Desktop") == 0;
        }
        g_variant_unref(reply);
        if (present)
            break;
    }
    g_object_unref(bus);
    return present;
}

} // namespace

// run() calls this before it creates the GTK application. A value already in the environment wins,
// even "0", and then the bus is not asked at all.
void prefer_portal_dialogs()
{
    if (!g_getenv("GTK_USE_PORTAL") && desktop_portal_present())
        g_setenv("GTK_USE_PORTAL", "1", FALSE);
}

// Returns without waiting for the user. `done` runs later on the main thread, with a path after an
// accept and with nothing otherwise.
void HostApp::show_file_dialog(FileDialogRequest request, FileDialogDone done)
{
    // Mutable because `done` is moved out below, so this closure can serve one call only.
    auto show = [request = std::move(request), done = std::move(done)]() mutable {
        GtkFileChooserAction action = request.kind == FileDialogRequest::Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
            : request.kind == FileDialogRequest::Kind::SaveFile                        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = request.kind == FileDialogRequest::Kind::SaveFile ? "_Save"
            : request.kind == FileDialogRequest::Kind::Folder                   ? "_Select"
                                                                                : "_Open";
        auto* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, accept, "_Cancel");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (request.kind == FileDialogRequest::Kind::SaveFile) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (request.file_name)
                gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
        }
        for (const auto& f : request.filters) {
            auto* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                // "csv" and ".csv" both mean names ending in ".csv".
                std::string_view bare = ext;
                if (bare.starts_with('.'))
                    bare.remove_prefix(1);
                // ".csv" becomes "csv" and then "*.csv". A lone "*" stays as it is, since "*.*"
                // would hide names without a dot.
                gtk_file_filter_add_pattern(filter, bare == "*" ? "*" : ("*." + std::string(bare)).c_str());
            }
            // A filter without extensions still lets the user pick a file.
            if (f.extensions.empty())
                gtk_file_filter_add_pattern(filter, "*");
            gtk_file_chooser_add_filter(chooser, filter);
        }
        // The closure is gone before the user answers, so the callback lives on the heap until the
        // response handler deletes it.
        auto* callback = new FileDialogDone(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
            auto* fn = static_cast<FileDialogDone*>(data);
            std::optional<std::string> picked;
            if (response == GTK_RESPONSE_ACCEPT) {
                // A choice without a local path gives null, which the caller sees as a cancel.
                if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    picked = path;
                    g_free(path);
                }
            }
            // The callback is moved out first, so its holder and the dialog are already released
            // when it runs and it may open another dialog.
            auto answer = std::move(*fn);
            delete fn;
            g_object_unref(d);
            if (answer)
                answer(std::move(picked));
        }),
            callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    };
    if (on_main_thread())
        show();
    else
        run_on_main(std::move(show));
}

} // namespace orven::host
