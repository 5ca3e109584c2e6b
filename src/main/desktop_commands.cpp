/*
 * Adapts the desktop functions to the shape the command table needs. Each body takes its declared
 * arguments out of CommandArgs, calls the function of the same name in orven and passes on or
 * converts the outcome to a CommandReply. The calls are written with orven:: because an
 * unqualified name would find the wrapper itself first. File dialogs go through await_dialog,
 * while revealing and opening go through await_blocking and null_or_error.
 */
#include "main/desktop_commands.h"

#include <future>

#include "desktop/file_dialogs.h"
#include "desktop/notifications.h"
#include "desktop/open_links.h"
#include "desktop/save_files.h"
#include "desktop/tray_and_progress.h"

namespace orven::desktop_commands {
namespace {

// For actions with nothing to return: success resolves the page's promise with null.
CommandReply null_or_error(Unit result)
{
    if (!result)
        return std::unexpected(result.error().message);
    return nullptr;
}

// The dialog answers on the dialog service's thread; the task waits for it.
template<class Start>
CommandReply await_dialog(Start start)
{
    // Shared because the callback may be copied, which a bare std::promise does not allow. The
    // reply must be called exactly once: get() below waits without a time limit, and a second
    // set_value throws.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    start([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return answer.get();
}

} // namespace

CommandReply set_progress(const AppHandle& app, const CommandArgs& args)
{
    // An absent or null state arrives as an empty optional.
    orven::set_progress(app, args.number("progress"), args.optional_string("state"));
    return nullptr;
}

CommandReply take_pending_menu_route(const AppHandle&, const CommandArgs&)
{
    auto route = orven::take_pending_menu_route();
    return route ? nlohmann::json(*route) : nlohmann::json(nullptr);
}

CommandReply graphics_renderer(const AppHandle& app, const CommandArgs&, Task&)
{
    auto window = app->get_window("main");
    // No main window is answered with null, not with a rejection.
    if (!window)
        return nlohmann::json(nullptr);
    auto name = window->graphics_renderer();
    // Two levels are tested: whether the query gave a result at all, and whether that result holds
    // a name. Either one empty gives null.
    return name && *name ? nlohmann::json(**name) : nlohmann::json(nullptr);
}

CommandReply notify(const AppHandle& app, const CommandArgs& args, Task& task)
{
    return orven::notify(app, task, args.string("title"), args.string("body"));
}

CommandReply notification_permission_state(const AppHandle&, const CommandArgs&, Task& task)
{
    return orven::notification_permission_state(task);
}

CommandReply request_notification_permission(const AppHandle&, const CommandArgs&, Task& task)
{
    return orven::request_notification_permission(task);
}

CommandReply watch_alerts_blocked(const AppHandle&, const CommandArgs&, Task&) { return orven::watch_alerts_blocked(); }

CommandReply pick_file(const AppHandle& app, const CommandArgs& args, Task&)
{
    // The filters are a reference into args, which stays alive because await_dialog does not
    // return before the reply has come.
    return await_dialog([&](auto reply) { orven::pick_file(app, args.filters("filters"), reply); });
}

CommandReply pick_folder(const AppHandle& app, const CommandArgs&, Task&)
{
    return await_dialog([&](auto reply) { orven::pick_folder(app, reply); });
}

CommandReply pick_save_path(const AppHandle& app, const CommandArgs& args, Task&)
{
    return await_dialog(
        [&](auto reply) { orven::pick_save_path(app, args.string("defaultName"), args.filters("filters"), reply); });
}

CommandReply save_copy_to(const AppHandle&, const CommandArgs& args, Task&)
{
    auto copied = orven::save_copy_to(args.string("src"), args.string("dest"));
    if (!copied)
        return std::unexpected(copied.error().message);
    return *copied;
}

CommandReply save_bytes_as(const AppHandle& app, const CommandArgs& args, Task&)
{
    // raw_body() has no value when the call carried no bytes; the optional is passed on as it is.
    return orven::save_bytes_as(app, args.raw_body(), args.headers());
}

CommandReply reveal_item_in_dir(const AppHandle& app, const CommandArgs& args, Task& task)
{
    // Capturing by reference works because the result is needed before this body returns.
    return null_or_error(task.await_blocking([&](PlainThread) { return orven::reveal_item_in_dir(app, args.string("path")); }));
}

CommandReply open_external(const AppHandle& app, const CommandArgs& args, Task& task)
{
    return null_or_error(task.await_blocking([&](PlainThread) { return orven::open_external(app, args.string("url")); }));
}

CommandReply open_data_folder(const AppHandle& app, const CommandArgs&, Task& task)
{
    return null_or_error(task.await_blocking([&](PlainThread) { return orven::open_data_folder(app); }));
}

} // namespace orven::desktop_commands
