// Every command the page may call, one line each: name, arguments in the
// order they are read, and the body (synchronous or a task).

#include "engine/engine_start.h"
#include "main/desktop_commands.h"
#include "main/dispatcher.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_start.h"
#include "lifecycle/quit_gate.h"
#include "update/update_commands.h"
#include "lifecycle/app_identity.h"

namespace orven {
namespace {

using enum ArgType;

// Only the message of an error reaches the page; a success passes its JSON on unchanged.
CommandReply reply_of(Result<nlohmann::json> result)
{
    if (!result)
        return std::unexpected(result.error().message);
    return std::move(*result);
}

// As a SyncBody this runs inside handle_invoke, on the thread that delivered the call, and the
// answer is sent before that function returns.
const SyncBody get_update_channel { [](const AppHandle&, const CommandArgs&) -> CommandReply {
    return update::get_update_channel_command();
} };
// The key must match the one declared in the table below, with type String: an undeclared key
// makes at() throw, and another type makes std::get throw. On success the page gets back the value
// the update code returned, not its own argument.
const SyncBody set_update_channel { [](const AppHandle&, const CommandArgs& args) -> CommandReply {
    auto stored = update::set_update_channel_command(args.string("channel"));
    if (!stored)
        return std::unexpected(stored.error().message);
    return *stored;
} };
// The blocking work goes through await_blocking, and its result is needed here before the body can
// return, so the closure may hold app by reference.
const TaskBody install_update { [](const AppHandle& app, const CommandArgs&, Task& task) -> CommandReply {
    return reply_of(task.await_blocking([&](PlainThread t) { return update::install_update_command(t, app); }));
} };
const TaskBody check_for_update { [](const AppHandle&, const CommandArgs&, Task& task) -> CommandReply {
    return reply_of(task.await_blocking([](PlainThread t) { return update::check_for_update_command(t); }));
} };

// Answers with the JSON text itself, which the page parses.
const TaskBody start_ollama { [](const AppHandle& app, const CommandArgs& args, Task&) -> CommandReply {
    // The three values have passed their range and type checks before this body runs: a numThreads
    // of -1 or 2.5 has already been rejected by read_command_args. Both counts are plain u32
    // values, so swapping them in this call would still compile.
    auto answer = engine::start_ollama(*app, args.u32("numThreads"), args.boolean("intelGpu"), args.u32("numGpu"));
    if (!answer)
        return std::unexpected(answer.error().message);
    return nlohmann::json(*answer);
} };

} // namespace

// Built once, on the first call, and then kept until the program ends. Running tasks hold pointers
// to its entries, so the table must stay static and unchanged. The wrapper type of a body decides
// how it runs: SyncBody at once, TaskBody in a spawned task. Lookup stops at the first entry with
// a matching name, so a second entry of the same name would not be reached.
const CommandTable& command_table()
{
    // Keys are checked in the order written here. For set_progress, a progress sent as the text
    // 0.5 is rejected with: invalid args `progress` for command `set_progress`: invalid type:
    // string "0.5", expected f64. A missing state is no error, as it is an OptionalString.
    static const CommandTable table {
        { "get_update_channel", {}, get_update_channel },
        { "set_update_channel", { { "channel", String } }, set_update_channel },
        { "app_identity", {}, SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply { return app_identity(); }) },
        { "set_progress", { { "progress", Number }, { "state", OptionalString } }, SyncBody(desktop_commands::set_progress) },
        { "request_quit", {}, SyncBody([](const AppHandle& app, const CommandArgs&) -> CommandReply { request_quit(app); return nullptr; }) },
        { "quit_cancelled", {}, SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply { reopen_quit_gate(); return nullptr; }) },
        { "confirmed_close", {}, SyncBody([](const AppHandle& app, const CommandArgs&) -> CommandReply { begin_quit(app); return nullptr; }) },
        { "take_pending_menu_route", {}, SyncBody(desktop_commands::take_pending_menu_route) },
        { "take_pending_quit_prompt", {}, SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply {
            // With nothing parked the page gets null, which is a normal answer and not a
            // rejection.
            auto parked = take_pending_quit_prompt();
            return parked ? in_flight_summary_json(*parked) : nlohmann::json(nullptr);
        }) },
        { "notify", { { "title", String }, { "body", String } }, TaskBody(desktop_commands::notify) },
        { "graphics_renderer", {}, TaskBody(desktop_commands::graphics_renderer) },
        { "notification_permission_state", {}, TaskBody(desktop_commands::notification_permission_state) },
        { "request_notification_permission", {}, TaskBody(desktop_commands::request_notification_permission) },
        { "watch_alerts_blocked", {}, TaskBody(desktop_commands::watch_alerts_blocked) },
        { "pick_file", { { "filters", FileFilters } }, TaskBody(desktop_commands::pick_file) },
        { "pick_folder", {}, TaskBody(desktop_commands::pick_folder) },
        { "pick_save_path", { { "defaultName", String }, { "filters", FileFilters } }, TaskBody(desktop_commands::pick_save_path) },
        { "save_copy_to", { { "src", String }, { "dest", String } }, TaskBody(desktop_commands::save_copy_to) },
        // Reads its raw body and headers itself; no JSON arguments.
        { "save_bytes_as", {}, TaskBody(desktop_commands::save_bytes_as) },
        { "reveal_item_in_dir", { { "path", String } }, TaskBody(desktop_commands::reveal_item_in_dir) },
        { "open_external", { { "url", String } }, TaskBody(desktop_commands::open_external) },
        { "open_data_folder", {}, TaskBody(desktop_commands::open_data_folder) },
        { "check_for_update", {}, check_for_update },
        { "install_update", {}, install_update },
        // The page asks once it listens: what it was told about the backend
        // before that is told again.
        { "repeat_backend_events", {}, SyncBody([](const AppHandle& app, const CommandArgs&) -> CommandReply {
            // Finds the BackendProcess record that run() hands to the builder before the
            // application is built. The reply is null whatever is repeated.
            app->state<BackendProcess>().boot_record.repeat(*app);
            return nullptr;
        }) },
        { "restart_backend", {}, TaskBody([](const AppHandle& app, const CommandArgs&, Task& task) -> CommandReply { return restart_backend(app, task); }) },
        { "start_ollama", { { "numThreads", U32 }, { "intelGpu", Boolean }, { "numGpu", U32 } }, start_ollama },
    };
    return table;
}

} // namespace orven
