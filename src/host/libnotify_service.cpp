// Desktop notifications through libnotify and the desktop's notification
// service. What to notify and when is decided in src/desktop.

#include <libnotify/notify.h>

#include <mutex>

#include "host/host_internal.h"

namespace orven::host {

namespace {

bool service_reads_markup()
{
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap; cap = cap->next)
        markup = markup || g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0;
    g_list_free_full(caps, g_free);
    return markup;
}

} // namespace

Unit HostApp::show_notification(const std::string& title, const std::string& body)
{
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
    g_free(shown_body);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    notify_uninit();
    if (!shown) {
        std::string text = error ? error->message : "the notification was not shown";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

} // namespace orven::host
