// A window's progress on the desktop's launcher, sent as the
// com.canonical.Unity.LauncherEntry signal on the session bus.

#include "host/host_internal.h"

namespace orven::host {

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
    m_progress_shown = bar.status != ProgressStatus::None;
    double fraction = bar.value ? double(*bar.value) / 100.0 : 0.0;
    if (bar.status == ProgressStatus::Indeterminate)
        fraction = 0.0;
    bool visible = bar.status != ProgressStatus::None;
    bool urgent = bar.status == ProgressStatus::Error;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(fraction));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(visible));
    g_variant_builder_add(&props, "{sv}", "urgent", g_variant_new_boolean(urgent));
    std::string app_uri = "application://" + std::string(config::identifier) + ".desktop";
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
