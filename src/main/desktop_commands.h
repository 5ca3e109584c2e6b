#pragma once
// The bodies of the page's desktop commands: progress, menu route,
// notifications, file dialogs, saving, links and folders.

#include "main/dispatcher.h"

namespace orven::desktop_commands {

CommandReply set_progress(const AppHandle& app, const CommandArgs& args);
CommandReply take_pending_menu_route(const AppHandle& app, const CommandArgs& args);

// The OpenGL renderer of the main window's display, or null when it has none.
CommandReply graphics_renderer(const AppHandle&, const CommandArgs&, Task&);
CommandReply notify(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply notification_permission_state(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply request_notification_permission(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply watch_alerts_blocked(const AppHandle& app, const CommandArgs& args, Task& task);

CommandReply pick_file(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply pick_folder(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply pick_save_path(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply save_copy_to(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply save_bytes_as(const AppHandle& app, const CommandArgs& args, Task& task);

CommandReply reveal_item_in_dir(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply open_external(const AppHandle& app, const CommandArgs& args, Task& task);
CommandReply open_data_folder(const AppHandle& app, const CommandArgs& args, Task& task);

} // namespace orven::desktop_commands
