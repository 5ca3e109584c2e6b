// The webview hooks of a window as the product logic sees them: the context
// menu about to be shown and the permissions the page asks for.

#include "host/host_internal.h"
#include "core/shell_log.h"

namespace orven::host {
namespace {

// WebKitGTK's actions under the names the context-menu filter works with.
std::string action_name(WebKitContextMenuAction action)
{
    // These strings are what a filter compares against, so changing one changes which items it
    // matches. Some differ from the WebKit constant: DOWNLOAD_LINK_TO_DISK becomes "saveLinkAs",
    // for example.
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
    // Also takes the actions not listed above, so an item that exists still gets a name instead of
    // an error.
    default: return "other";
    }
}

// Borrows the menu for the length of one "context-menu" signal. Items are addressed by their
// current position, and each call asks WebKit again, so nothing here goes stale after a removal.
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
        // Checked before the stock action, because a separator carries no action that would tell
        // it apart from "other".
        if (webkit_context_menu_item_is_separator(item))
            return std::string("separator");
        return action_name(webkit_context_menu_item_get_stock_action(item));
    }
    Result<std::string> label(std::size_t index) override
    {
        auto* item = item_at(index);
        if (!item)
            return fail("no context menu item " + std::to_string(index));
        // The GtkAction calls are deprecated in GTK 3, hence the guards. An item without an action
        // or a label gives an empty string, not an error; the text belongs to the action, so it is
        // copied.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto* action = webkit_context_menu_item_get_action(item);
        const char* text = action ? gtk_action_get_label(action) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        std::string out = text ? text : "";
        // Mnemonic underscores are not part of the text shown.
        std::erase(out, '_');
        return out;
    }
    // Removal shifts the later items down by one: after removing index 2 of 5, the old item 3
    // answers to index 2 and count() gives 4. A caller that removes while walking should go from
    // the end, or stay on the same index after a removal.
    Unit remove(std::size_t index) override
    {
        auto* item = item_at(index);
        if (!item)
            return fail("no context menu item " + std::to_string(index));
        webkit_context_menu_remove(m_menu, item);
        return {};
    }

private:
    WebKitContextMenuItem* item_at(std::size_t index)
    {
        // The range is checked at full width before the cast to guint. Without it, on a 64-bit
        // build, index 4294967296 would be cut to 0 and pick the first item.
        if (index >= webkit_context_menu_get_n_items(m_menu))
            return nullptr;
        return webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    }
    WebKitContextMenu* m_menu;
};

// Wraps one request while its signal is being handled and remembers whether the handler granted
// it. There is no call for refusing: a handler refuses by returning without calling allow().
class Permission final : public PermissionRequest {
public:
    Permission(WebKitWebView* view, WebKitPermissionRequest* request)
        : m_view(view)
        , m_request(request)
    {
    }
    Result<Kind> kind() override
    {
        // Only clipboard requests are told apart; a geolocation or camera request, for example,
        // comes out as Other.
        return WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(m_request) ? Kind::ClipboardRead : Kind::Other;
    }
    Result<std::string> uri() override
    {
        // This is the address of the page loaded in the view, not of a frame inside it. It is
        // empty when the view has none.
        const char* uri = webkit_web_view_get_uri(m_view);
        return std::string(uri ? uri : "");
    }
    Unit allow() override
    {
        webkit_permission_request_allow(m_request);
        // WebKit has its answer by now; the flag lets the signal callback report the request as
        // handled.
        m_allowed = true;
        return {};
    }
    bool allowed() const { return m_allowed; }

private:
    WebKitWebView* m_view;
    WebKitPermissionRequest* m_request;
    bool m_allowed = false;
};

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

    // Each call adds a further handler and does not replace an earlier one.
    Unit on_context_menu(std::function<Unit(ContextMenuItems&)> handler) override
    {
        using Fn = std::function<Unit(ContextMenuItems&)>;
        // The handler is moved to the heap and owned by the signal connection, whose destroy
        // notification deletes it. The callback reaches it through data and captures nothing, so
        // it keeps working after this short-lived Webview is gone.
        g_signal_connect_data(m_view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) -> gboolean {
                MenuItems items(menu);
                if (auto done = (*static_cast<Fn*>(data))(items); !done)
                    log_line("[ORVEN] context menu filter: " + done.error().message);
                // FALSE lets WebKit go on to show the menu with the items that are left; TRUE
                // would suppress it. A failing filter is only logged, and the removals it made
                // before failing stay.
                return FALSE;
            }),
            new Fn(std::move(handler)), +[](gpointer data, GClosure*) { delete static_cast<Fn*>(data); },
            GConnectFlags(0));
        return {};
    }

    // The decision has to be made before the handler returns, since allowed() is read right after
    // it and the Permission then goes out of scope. If the handler calls allow() and then returns
    // an error, the error is logged and the request still counts as granted.
    Unit on_permission_request(std::function<Unit(PermissionRequest&)> handler) override
    {
        using Fn = std::function<Unit(PermissionRequest&)>;
        g_signal_connect_data(m_view, "permission-request",
            G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                Permission permission(view, request);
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

// Runs fn on the main thread: at once if the caller is already there, otherwise queued. In the
// queued case success means only that the work was handed over.
Unit HostApp::with_webview(std::string_view label, std::function<void(NativeWebview&)> fn)
{
    auto self = shared_from_this();
    // The closure may run after this call has returned, so it holds its own copy of the label,
    // which arrives as a view, and a shared pointer that keeps the host alive.
    auto run = [self, label = std::string(label), fn = std::move(fn)] {
        // The window is looked up when the closure runs, because it may have closed since it was
        // queued; fn is then skipped.
        auto window = std::dynamic_pointer_cast<WebWindow>(self->get_window(label));
        if (!window || !window->view())
            return;
        // The adapter lives on the stack, so fn must not keep the reference it gets. Handlers it
        // installs stay connected to the view.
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

} // namespace orven::host
