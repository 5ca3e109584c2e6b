#include "host/page_plugins.h"

#include <thread>

namespace orven::host {

Plugin notification_plugin()
{
    Plugin p { "notification", {}, {} };
    p.commands["notify"] = [](AppHandle app, Invocation call) {
        const auto& args = call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
        auto text = [&](const char* key) {
            auto it = args.find(key);
            return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        auto title = text("title"), body = text("body");
        // The notification service is a D-Bus round trip: keep it off the
        // GTK thread.
        std::thread([app, call = std::move(call), title, body]() mutable {
            auto shown = app->show_notification(title, body);
            call.respond(shown ? nlohmann::json(nullptr) : nlohmann::json(shown.error().message));
        }).detach();
    };
    auto granted = [](nlohmann::json value) {
        return [value](AppHandle, Invocation call) { call.respond(value); };
    };
    p.commands["is_permission_granted"] = granted(true);
    p.commands["request_permission"] = granted("granted");
    p.commands["permission_state"] = granted("granted");
    return p;
}

Plugin dialog_plugin()
{
    return Plugin { "dialog", {}, R"JS((function () {
  'use strict';
  const shell = window.__ORVEN__;
  if (!shell) return;
  window.alert = function (message) {
    shell.invoke('plugin:dialog|message', { message: String(message) }).catch(() => {});
  };
  window.confirm = function (message) {
    return shell.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();)JS" };
}

Plugin opener_plugin()
{
    return Plugin { "opener", {}, R"JS((function () {
  'use strict';
  const shell = window.__ORVEN__;
  if (!shell) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    let url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    event.preventDefault();
    shell.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();)JS" };
}

} // namespace orven::host
