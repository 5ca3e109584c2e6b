#pragma once
// The one command handler of the application: it knows every command the
// page may call, reads the command's arguments strictly, runs its body at once
// (synchronous commands, on the thread that delivers calls: the GTK thread) or
// as a task of the runtime, and answers each call exactly once.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "main/command_args.h"
#include "app/runtime.h"

namespace orven {

// A body's answer: the JSON value that resolves the page's promise, or the
// text that rejects it.
using CommandReply = std::expected<nlohmann::json, std::string>;

using SyncBody = std::function<CommandReply(const AppHandle&, const CommandArgs&)>;
using TaskBody = std::function<CommandReply(const AppHandle&, const CommandArgs&, Task&)>;

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    // A synchronous or a task body. An empty function marks a command whose
    // body is not part of this build: it is answered like an unknown name.
    std::variant<SyncBody, TaskBody> body;

    bool runs_as_task() const { return std::holds_alternative<TaskBody>(body); }
    bool has_body() const;
};

using CommandTable = std::vector<CommandSpec>;

// The application's commands, one line each (commands.cpp).
const CommandTable& command_table();

// Takes one call. True when the name is a command of `table` and the call has
// been answered, or handed to a task that will answer it; false, with the
// call untouched, otherwise.
bool handle_invoke(const AppHandle& app, Invocation& call, const CommandTable& table);
bool handle_invoke(const AppHandle& app, Invocation& call);

// The CommandHandler the host installs: handle_invoke, and the rejection
// "Command {name} not found" for a name it does not take.
void dispatch_command(AppHandle app, Invocation call);

} // namespace orven
