#include "main/dispatcher.h"

#include <exception>

namespace orven {
namespace {

// A body that throws still answers its call: the page's promise must never
// be left hanging.
template<class Run>
CommandReply run_body(std::string_view name, Run&& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        return std::unexpected("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
        return std::unexpected("command " + std::string(name) + " failed");
    }
}

const CommandSpec* find_command(const CommandTable& table, std::string_view name)
{
    for (const auto& spec : table) {
        if (spec.name == name)
            return spec.has_body() ? &spec : nullptr;
    }
    return nullptr;
}

} // namespace

bool CommandSpec::has_body() const
{
    return std::visit([](const auto& fn) { return static_cast<bool>(fn); }, body);
}

bool handle_invoke(const AppHandle& app, Invocation& call, const CommandTable& table)
{
    const CommandSpec* spec = find_command(table, call.command);
    if (!spec)
        return false;

    if (!spec->runs_as_task()) {
        auto args = read_command_args(spec->name, spec->args, call);
        CommandReply reply = args ? run_body(spec->name, [&] { return std::get<SyncBody>(spec->body)(app, *args); })
                                  : std::unexpected(std::move(args.error()));
        call.respond(std::move(reply));
        return true;
    }

    // The task owns the call from here; the table entry lives as long as the
    // table, which outlives every task (the application's table is static).
    spawn_task([app, spec, call = std::move(call)](Task& task) mutable {
        auto args = read_command_args(spec->name, spec->args, call);
        CommandReply reply = args
            ? run_body(spec->name, [&] { return std::get<TaskBody>(spec->body)(app, *args, task); })
            : std::unexpected(std::move(args.error()));
        call.respond(std::move(reply));
    });
    return true;
}

bool handle_invoke(const AppHandle& app, Invocation& call) { return handle_invoke(app, call, command_table()); }

void dispatch_command(AppHandle app, Invocation call)
{
    if (!handle_invoke(app, call))
        call.respond(std::unexpected("Command " + call.command + " not found"));
}

} // namespace orven
