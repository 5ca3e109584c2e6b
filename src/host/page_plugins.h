#pragma once
// Plugins outside the host's core: the notification plugin's commands, and
// two plugins that only put a script into every page, the dialog plugin's
// alert/confirm and the opener plugin's link clicks (their commands are not
// granted to the page, so what the scripts ask for is refused).

#include "host/host_app.h"

namespace orven::host {

// The notification plugin's commands: notify shows a desktop notification
// ({title, body}, or the same inside "options"); the desktop asks for no
// permission, so the permission commands answer granted.
Plugin notification_plugin();

// alert() and confirm() become calls of "plugin:dialog|message" and
// "plugin:dialog|confirm": alert shows nothing, confirm's promise rejects.
Plugin dialog_plugin();

// A primary-button click (no Meta or Alt, not already handled) on an http,
// https, mailto or tel link that opens a new window (target "_blank", or
// Ctrl or Shift held) calls "plugin:opener|open_url" instead of navigating.
Plugin opener_plugin();

} // namespace orven::host
