#include "host/page_plugins.h"

namespace orven::host {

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
