// Every command the page may call, one line each: name, arguments in the
// order they are read, and the body (synchronous or a task). A command whose
// body is not in this build has an empty body and is answered as unknown.

#include "lib/dispatcher.h"
#include "lifecycle/backend_start.h"
#include "lifecycle/quit_gate.h"
#include "update/update_commands.h"

namespace orven {
namespace {

using enum ArgType;

// Both constants hold an empty body. There are two because the type of a row's body decides
// whether the command is synchronous or a task.
const SyncBody pending_sync {};
const TaskBody pending_task {};

// Turns a Result into the reply type the table's bodies return. Only the message of an error is
// passed on; on success the JSON is moved out, so the result must not be used afterwards.
CommandReply reply_of(Result<nlohmann::json> result)
{
    if (!result)
        return std::unexpected(result.error().message);
    return std::move(*result);
}

const SyncBody get_update_channel { [](const AppHandle&, const CommandArgs&) -> CommandReply {
    return update::get_update_channel_command();
} };
const SyncBody set_update_channel { [](const AppHandle&, const CommandArgs& args) -> CommandReply {
    auto stored = update::set_update_channel_command(args.string("channel"));
    if (!stored)
        return std::unexpected(stored.error().message);
    // Replies with what the update code returned, not with the argument as the page sent it.
    return *stored;
} };
// The update call runs through await_blocking, which hands it the PlainThread it requires, and its
// result becomes the reply. The lambda holds app by reference, so it relies on this body still
// waiting while it runs.
const TaskBody install_update { [](const AppHandle& app, const CommandArgs&, Task& task) -> CommandReply {
    return reply_of(task.await_blocking([&](PlainThread t) { return update::install_update_command(t, app); }));
} };
const TaskBody check_for_update { [](const AppHandle&, const CommandArgs&, Task& task) -> CommandReply {
    return reply_of(task.await_blocking([](PlainThread t) { return update::check_for_update_command(t); }));
} };

} // namespace

// The table is built on the first call and the same object is returned from then on, so a
// reference to it stays valid while the program runs. An argument name in a row must match the one
// its body reads, as "channel" does for set_update_channel. The quit rows differ in what they
// call: request_quit makes the request, quit_cancelled reopens the gate, and confirmed_close goes
// straight to begin_quit. Their nullptr becomes a JSON null reply, the same answer
// take_pending_quit_prompt gives when no prompt is parked.
const CommandTable& command_table()
{
    static const CommandTable table {
        { "app_identity", {}, pending_sync },
        { "get_update_channel", {}, get_update_channel },
        { "set_update_channel", { { "channel", String } }, set_update_channel },
        { "set_progress", { { "progress", Number }, { "state", OptionalString } }, pending_sync },
        { "request_quit", {}, SyncBody([](const AppHandle& app, const CommandArgs&) -> CommandReply { request_quit(app); return nullptr; }) },
        { "quit_cancelled", {}, SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply { reopen_quit_gate(); return nullptr; }) },
        { "confirmed_close", {}, SyncBody([](const AppHandle& app, const CommandArgs&) -> CommandReply { begin_quit(app); return nullptr; }) },
        { "take_pending_menu_route", {}, pending_sync },
        { "take_pending_quit_prompt", {}, SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply {
            auto parked = take_pending_quit_prompt();
            return parked ? in_flight_summary_json(*parked) : nlohmann::json(nullptr);
        }) },
        { "notify", { { "title", String }, { "body", String } }, pending_task },
        { "notification_permission_state", {}, pending_task },
        { "request_notification_permission", {}, pending_task },
        { "watch_alerts_blocked", {}, pending_task },
        { "pick_file", { { "filters", FileFilters } }, pending_task },
        { "pick_folder", {}, pending_task },
        { "pick_save_path", { { "defaultName", String }, { "filters", FileFilters } }, pending_task },
        { "save_copy_to", { { "src", String }, { "dest", String } }, pending_task },
        // Reads its raw body and headers itself; no JSON arguments.
        { "save_bytes_as", {}, pending_task },
        { "reveal_item_in_dir", { { "path", String } }, pending_task },
        { "open_external", { { "url", String } }, pending_task },
        { "open_data_folder", {}, pending_task },
        { "check_for_update", {}, check_for_update },
        { "install_update", {}, install_update },
        { "restart_backend", {}, TaskBody([](const AppHandle& app, const CommandArgs&, Task& task) -> CommandReply { return restart_backend(app, task); }) },
        { "start_ollama", { { "numThreads", U32 }, { "intelGpu", Boolean }, { "numGpu", U32 } }, pending_task },
    };
    return table;
}

} // namespace orven
