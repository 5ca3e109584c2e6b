// The desktop services the product logic reaches through the App: the
// webview hooks of a window, notifications, file dialogs, the asset scope,
// opening and revealing items, and launcher progress.

#include <libnotify/notify.h>

#include <mutex>
#include <sys/stat.h>

#include "host/asset_protocol.h"
#include "host/host_internal.h"
#include "core/shell_log.h"

namespace orven::host {
namespace {

// ---- webview hooks ---------------------------------------------------------

// WebKitGTK's actions under the names the context-menu filter works with.
std::string action_name(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return "pasteAndMatchStyle";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return "delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "selectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return "back";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return "forward";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return "stop";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return "reload";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return "inspectElement";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return "openLink";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return "openLinkInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return "saveLinkAs";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return "copyLinkLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return "openImageInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return "saveImageAs";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return "copyImage";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return "copyImageLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return "openFrameInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return "spellCheckSuggestion";
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return "noSpellingSuggestions";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return "ignoreSpelling";
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return "learnSpelling";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return "ignoreGrammar";
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return "font";
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return "bold";
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return "italic";
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return "underline";
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return "outline";
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return "inputMethods";
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return "unicode";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return "emoji";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return "openVideoInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return "openAudioInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return "copyVideoLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return "copyAudioLocation";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return "saveVideoAs";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return "saveAudioAs";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return "mediaControls";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return "loop";
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return "fullscreen";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return "play";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return "pause";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return "mute";
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM: return "custom";
    // Actions without a name above, including any a newer WebKitGTK adds, still get a name, so the
    // filter can go through the whole menu without an error.
    default: return "other";
    }
}

// Shows WebKit's own menu to the filter by position. The menu is borrowed for the length of the
// signal, so an instance must not outlive the handler call. Positions always refer to the menu as
// it is now: after item 2 is removed, the former item 3 is item 2, so a filter that removes
// several items has to walk from the end or stay on the same index.
class MenuItems final : public ContextMenuItems {
public:
    explicit MenuItems(WebKitContextMenu* menu)
        : m_menu(menu)
    {
    }
    Result<std::size_t> count() override { return webkit_context_menu_get_n_items(m_menu); }
    Result<std::string> name(std::size_t index) override
    {
        auto* item = item_at(index);
        if (!item)
            return fail("no context menu item " + std::to_string(index));
        // Separators have no stock action and would otherwise come out as "other".
        if (webkit_context_menu_item_is_separator(item))
            return std::string("separator");
        return action_name(webkit_context_menu_item_get_stock_action(item));
    }
    Result<std::string> label(std::size_t index) override
    {
        auto* item = item_at(index);
        if (!item)
            return fail("no context menu item " + std::to_string(index));
        // GtkAction is deprecated in GTK 3 but is what this WebKit getter returns; the warning is
        // silenced for these calls only.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto* action = webkit_context_menu_item_get_action(item);
        // An item without an action or a label gives an empty text; only a bad index is an error.
        const char* text = action ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        std::string out = text ? text : "";
        // Mnemonic underscores are not part of the text shown.
        std::erase(out, '_');
        return out;
    }
    Unit remove(std::size_t index) override
    {
        auto* item = item_at(index);
        if (!item)
            return fail("no context menu item " + std::to_string(index));
        webkit_context_menu_remove(m_menu, item);
        return {};
    }

private:
    // Every access by index goes through here. The count is read anew each time because remove()
    // shrinks the menu, and the test precedes the narrowing to guint, where an index of 4294967296
    // would turn into 0 and pick the first item.
    WebKitContextMenuItem* item_at(std::size_t index)
    {
        if (index >= webkit_context_menu_get_n_items(m_menu))
            return nullptr;
        return webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    }
    WebKitContextMenu* m_menu;
};

// One request as the handler sees it, valid only while the signal runs. allow() answers WebKit at
// once and leaves a mark, from which the signal callback learns through allowed() whether the
// request was dealt with. A handler refuses by simply not calling allow().
class Permission final : public PermissionRequest {
public:
    Permission(WebKitWebView* view, WebKitPermissionRequest* request)
        : m_view(view)
        , m_request(request)
    {
    }
    Result<Kind> kind() override
    {
        // Requests of all other types share one kind, so a handler cannot tell them apart by it.
        return WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(m_request) ? Kind::ClipboardRead : Kind::Other;
    }
    Result<std::string> uri() override
    {
        // This is the address of the page in the view, not of an embedded frame that may have
        // asked. It is null before anything was loaded, which becomes an empty text.
        const char* uri = webkit_web_view_get_uri(m_view);
        return std::string(uri ? uri : "");
    }
    Unit allow() override
    {
        webkit_permission_request_allow(m_request);
        m_allowed = true;
        return {};
    }
    bool allowed() const { return m_allowed; }

private:
    WebKitWebView* m_view;
    WebKitPermissionRequest* m_request;
    bool m_allowed = false;
};

// Holds nothing but the borrowed view. The signal handlers it connects keep no pointer to it,
// which is why with_webview can build one on the stack and drop it right after use.
class Webview final : public NativeWebview {
public:
    explicit Webview(WebKitWebView* view)
        : m_view(view)
    {
    }
    // WebKitGTK neither saves passwords nor autofills forms: nothing to
    // switch off.
    Unit disable_password_autosave() override { return {}; }
    Unit disable_general_autofill() override { return {}; }

    // Each call connects one more handler and replaces none. The function moves to the heap and
    // belongs to the signal connection, whose destroy callback deletes it when the handler is
    // disconnected or the view goes away.
    Unit on_context_menu(std::function<Unit(ContextMenuItems&)> handler) override
    {
        using Fn = std::function<Unit(ContextMenuItems&)>;
        g_signal_connect_data(m_view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) -> gboolean {
                MenuItems items(menu);
                // A filter that fails midway is only logged: the menu still opens, without the
                // items removed so far.
                if (auto done = (*static_cast<Fn*>(data))(items); !done)
                    log_line("[ORVEN] context menu filter: " + done.error().message);
                // FALSE lets WebKit show the menu as the filter left it; TRUE would suppress it.
                return FALSE;
            }),
            new Fn(std::move(handler)), +[](gpointer data, GClosure*) { delete static_cast<Fn*>(data); },
            GConnectFlags(0));
        return {};
    }

    // The handler is owned by the connection as in on_context_menu. Here the callback's result
    // matters: TRUE claims the request and keeps it from further handlers, while FALSE leads to
    // WebKit's default, which is to deny.
    Unit on_permission_request(std::function<Unit(PermissionRequest&)> handler) override
    {
        using Fn = std::function<Unit(PermissionRequest&)>;
        g_signal_connect_data(m_view, "permission-request",
            G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                Permission permission(view, request);
                // An error does not take back a permission: if the handler called allow() before
                // failing, the request stays allowed.
                if (auto done = (*static_cast<Fn*>(data))(permission); !done)
                    log_line("[ORVEN] permission request handler: " + done.error().message);
                // An allowed request is handled; anything else gets the
                // webview's default handling.
                return permission.allowed() ? TRUE : FALSE;
            }),
            new Fn(std::move(handler)), +[](gpointer data, GClosure*) { delete static_cast<Fn*>(data); },
            GConnectFlags(0));
        return {};
    }

private:
    WebKitWebView* m_view;
};

} // namespace

// Gives fn the native view on the main thread, directly when the caller is already there, else
// through run_on_main. The wrapper passed to fn is gone once fn returns, so fn must not keep a
// reference to it. A missing window is an error only for a caller on the main thread; otherwise
// the job finds out when it runs and skips fn silently.
Unit HostApp::with_webview(std::string_view label, std::function<void(NativeWebview&)> fn)
{
    auto self = shared_from_this();
    // The job may run after the caller has returned, so it holds its own copy of the label and a
    // shared pointer that keeps the host alive.
    auto run = [self, label = std::string(label), fn = std::move(fn)] {
        auto window = std::dynamic_pointer_cast<WebWindow>(self->get_window(label));
        // This also skips fn, without an error, for a window that is not a WebWindow or has no
        // view.
        if (!window || !window->view())
            return;
        Webview webview(window->view());
        fn(webview);
    };
    if (on_main_thread()) {
        if (!get_window(label))
            return fail("no window " + std::string(label));
        run();
    } else {
        run_on_main(std::move(run));
    }
    return {};
}

// ---- notifications ---------------------------------------------------------

namespace {

// Asks the notification service that is running now, so it has to be called between notify_init
// and notify_uninit. If the service does not answer, the list is empty and the body is treated as
// plain text.
bool service_reads_markup()
{
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap; cap = cap->next)
        markup = markup || g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0;
    // The caller owns both the list and its strings, so both are freed.
    g_list_free_full(caps, g_free);
    return markup;
}

} // namespace

Unit HostApp::show_notification(const std::string& title, const std::string& body)
{
    // libnotify's set-up is global to the process. Without the lock, one thread's notify_uninit
    // could tear it down while another is between creating and showing its notification.
    static std::mutex lock;
    std::lock_guard guard(lock);
    // libnotify binds its proxy to the service instance it first met; it is
    // dropped after every notification, so a notification daemon that was
    // restarted is found again at the next one.
    if (!notify_init(std::string(m_context.product_name).c_str()))
        return fail("the notification service is not available");
    // The body is shown as written: for a service that reads markup it is
    // escaped, since it can carry text from outside (data set names).
    char* shown_body = service_reads_markup() ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str());
    auto* notification = notify_notification_new(title.c_str(), shown_body, nullptr);
    // The notification has its own copy of the body. Both branches above allocate with GLib, so
    // one g_free fits either.
    g_free(shown_body);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    notify_uninit();
    // The result is looked at only after the clean-up, so a failed notification also drops the
    // binding to the service.
    if (!shown) {
        // The message is copied before g_clear_error frees it.
        std::string text = error ? error->message : "the notification was not shown";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

// ---- file dialogs ----------------------------------------------------------

namespace {

// True when the session bus has, or can start, the desktop portal.
bool desktop_portal_present()
{
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool present = false;
    // A running portal owns its name. One that is installed but not yet started has no owner and
    // shows up only among the activatable names, so the second question is asked when the first
    // gave no yes.
    for (const char* method : { "NameHasOwner", "ListActivatableNames" }) {
        bool owner_query = g_strcmp0(method, "NameHasOwner") == 0;
        // Each call waits at most one second, so an unresponsive bus delays the two questions by
        // about two seconds in total.
        auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, owner_query ? g_variant_new("(s)", "org.freedesktop.portal.Desktop") : nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!reply)
            continue;
        if (owner_query) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            present = owned;
        } else {
            // The array is ours but its strings belong to reply, so only the array is freed and
            // the names must be compared before reply is released.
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

// Has to run before the first file dialog, because GTK looks at the variable when it decides how
// to show one, and early in the process, since changing the environment is not thread-safe. A
// value that is already set wins, even one that turns the portal off.
void prefer_portal_dialogs()
{
    if (!g_getenv("GTK_USE_PORTAL") && desktop_portal_present())
        g_setenv("GTK_USE_PORTAL", "1", FALSE);
}

// Returns without waiting for the user. The answer reaches done later, from the dialog's response
// signal on the main thread: the chosen path, or none when the user cancels.
void HostApp::show_file_dialog(FileDialogRequest request, FileDialogDone done)
{
    // The lambda is mutable because it moves done out of itself, so it can run only once.
    auto show = [request = std::move(request), done = std::move(done)]() mutable {
        GtkFileChooserAction action = request.kind == FileDialogRequest::Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
            : request.kind == FileDialogRequest::Kind::SaveFile                        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = request.kind == FileDialogRequest::Kind::SaveFile ? "_Save"
            : request.kind == FileDialogRequest::Kind::Folder                   ? "_Select"
                                                                                : "_Open";
        // The dialog gets GTK's default title and no parent window. The underscores mark the
        // mnemonic letter of each button.
        auto* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, accept, "_Cancel");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (request.kind == FileDialogRequest::Kind::SaveFile) {
            // GTK itself asks before an existing file is chosen, so a path handed to done has
            // already been confirmed in the dialog.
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
                // A lone "*" is passed on as it is; "*.*" would hide names without a dot.
                gtk_file_filter_add_pattern(filter, bare == "*" ? "*" : ("*." + std::string(bare)).c_str());
            }
            // A filter without extensions still lets the user pick a file.
            if (f.extensions.empty())
                gtk_file_filter_add_pattern(filter, "*");
            // The chooser takes over the filter's floating reference, so the filter is not
            // released here.
            gtk_file_chooser_add_filter(chooser, filter);
        }
        // The dialog outlives this call, so the callback moves to the heap, where the response
        // handler picks it up and deletes it.
        auto* callback = new FileDialogDone(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
            auto* fn = static_cast<FileDialogDone*>(data);
            std::optional<std::string> picked;
            // Cancelling or closing the dialog leaves picked empty, and so does a choice that has
            // no local file name.
            if (response == GTK_RESPONSE_ACCEPT) {
                if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    picked = path;
                    g_free(path);
                }
            }
            // The callback is moved out and the dialog released before the answer is given, so the
            // callback may open another dialog with nothing of this one left.
            auto answer = std::move(*fn);
            delete fn;
            g_object_unref(d);
            if (answer)
                answer(std::move(picked));
        }),
            callback);
        // GTK does not keep a native dialog alive by itself. The reference from its creation is
        // held on purpose and released in the response handler; dropping it here would end the
        // dialog at once.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    };
    if (on_main_thread())
        show();
    else
        run_on_main(std::move(show));
}

// ---- asset scope -----------------------------------------------------------

Unit HostApp::allow_asset_file(const std::string& path)
{
    // Links and ".." are resolved in the part of the path that exists, and the rest may be
    // missing. Without links, "/data/a/../x.csv" is admitted as "/data/x.csv", so a look-up must
    // use the resolved form as well.
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    // A relative path with no existing beginning can come back still relative; it names no fixed
    // file and is refused.
    if (ec || !canonical.is_absolute())
        return fail("cannot admit " + path + " to the asset scope");
    // The file system work is done before the lock is taken, so a slow disk does not hold up other
    // users of the set.
    std::lock_guard lock(m_impl->asset_scope_lock);
    m_impl->asset_scope.insert(canonical.string());
    return {};
}

// ---- opener ----------------------------------------------------------------

namespace {

// Returns a URI unchanged and turns a path into a file URI. A scheme needs at least two characters
// before the colon, so "mailto:x" counts as a URI while "/tmp/a:b", which starts with a slash, is
// a path.
std::string uri_for(const std::string& uri_or_path)
{
    auto colon = uri_or_path.find(':');
    bool has_scheme = colon != std::string::npos && colon > 1 && uri_or_path.front() != '/';
    if (has_scheme)
        return uri_or_path;
    // GIO makes a relative path absolute from the current directory and escapes special
    // characters, a space becoming %20.
    auto* file = g_file_new_for_path(uri_or_path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

// Success means that a handler was started, not that it managed to open the item.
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

// Tries two ways in turn: the running file manager is asked over D-Bus to select the item, and if
// there is no bus or no reply, the enclosing folder is opened with its default handler, without a
// selection.
Unit HostApp::reveal_item(const std::string& path)
{
    // A file manager happily "shows" a path that does not exist; the caller
    // is told instead.
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    if (::stat(path.c_str(), &st) != 0)
        return fail_errno();
    auto uri = uri_for(path);
    GError* error = nullptr;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        // The "^as" format reads the array up to its null entry, so the terminator is required.
        const char* uris[] = { uri.c_str(), nullptr };
        // Without auto-start, a file manager service that is not running makes the call fail and
        // the folder is opened instead. The call blocks for up to three seconds.
        auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    // The D-Bus error is dropped, since from here on the result of opening the folder is what the
    // caller gets.
    g_clear_error(&error);
    // No file manager service: open the folder that holds the item.
    auto parent = std::filesystem::path(path).parent_path();
    // A bare name such as "a.txt" has no parent part to open.
    if (parent.empty())
        return fail("cannot reveal " + path);
    return launch_uri(uri_for(parent.string()));
}

// ---- launcher progress -----------------------------------------------------

Unit WebWindow::set_progress_bar(const ProgressBar& bar)
{
    // The desktop's launcher shows a fraction and an "urgent" mark; it has no
    // paused or indeterminate look. Indeterminate shows an empty bar, paused
    // keeps the value, error keeps the value and marks the entry urgent.
    GError* error = nullptr;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string text = error ? error->message : "no session bus";
        g_clear_error(&error);
        return fail(text);
    }
    // Set before the signal is sent, so it records the state last asked for even when sending
    // fails below.
    m_progress_shown = bar.status != ProgressStatus::None;
    // The value is a percentage: 45 becomes 0.45, and a missing value counts as 0.
    double fraction = bar.value ? double(*bar.value) / 100.0 : 0.0;
    if (bar.status == ProgressStatus::Indeterminate)
        fraction = 0.0;
    bool visible = bar.status != ProgressStatus::None;
    bool urgent = bar.status == ProgressStatus::Error;
    GVariantBuilder props;
    // The g_variant_new call below consumes the builder together with the values added to it, so
    // none of them is released here.
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(fraction));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    g_variant_builder_add(&props, "{sv}", "urgent", g_variant_new_boolean(urgent));
    // The launcher finds its entry by this text, so config::identifier has to match the name of
    // the installed desktop file.
    std::string app_uri = "application://" + std::string(config::identifier) + ".desktop";
    // Without a destination the signal goes to whoever listens, so success does not show that a
    // launcher took it up.
    bool sent = g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/orven",
        "com.canonical.Unity.LauncherEntry", "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &props), &error);
    // The signal is only queued; when this was the last reference to the
    // connection, dropping it unflushed would lose the signal.
    if (sent)
        sent = g_dbus_connection_flush_sync(bus, nullptr, &error);
    g_object_unref(bus);
    if (!sent) {
        std::string text = error ? error->message : "the progress signal was not sent";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

} // namespace orven::host
