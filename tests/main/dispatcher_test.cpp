/*
 * Checks how a call from the page finds its command, how its arguments are read and how it is
 * answered. Most tests use a copy of the application's command table with bodies that echo their
 * arguments, so the declared rules apply but no command does its real work. The invoke helper
 * sends one call through handle_invoke and waits for the reply, because task commands answer from
 * a worker thread while synchronous ones answer before the call returns. Rejections are compared
 * word for word.
 */
#include "main/dispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>

#include "support/fake_app.h"

using namespace orven;
using nlohmann::json;
using Reply = std::expected<json, std::string>;

namespace {

// The application's table with every body replaced by one that answers with
// the arguments it read, so the argument rules of each command are tested as
// they are declared.
CommandTable echo_table()
{
    // Works on a copy, so the application's own table keeps its real bodies for the tests that use
    // it.
    CommandTable table = command_table();
    for (auto& spec : table) {
        // Holds the argument list by value, because the body runs long after this loop's reference
        // to the spec has gone. Each argument is read with the accessor of its declared type, and
        // a wrong or missing one ends in that accessor's rejection.
        auto echo = [specs = spec.args](const CommandArgs& args) -> CommandReply {
            json out = json::object();
            for (const auto& a : specs) {
                switch (a.type) {
                case ArgType::String: out[std::string(a.key)] = args.string(a.key); break;
                case ArgType::Number: out[std::string(a.key)] = args.number(a.key); break;
                case ArgType::U32: out[std::string(a.key)] = args.u32(a.key); break;
                case ArgType::Boolean: out[std::string(a.key)] = args.boolean(a.key); break;
                case ArgType::OptionalString: {
                    auto s = args.optional_string(a.key);
                    out[std::string(a.key)] = s ? json(*s) : json("<none>");
                    break;
                }
                case ArgType::FileFilters:
                    // Each filter is written back as [name, extensions], the same shape in which
                    // the page sends it.
                    for (const auto& f : args.filters(a.key))
                        out[std::string(a.key)].push_back(json::array({ f.name, f.extensions }));
                    break;
                }
            }
            // Present only for a bytes payload, so a test can tell that a command accepted one.
            if (args.raw_body())
                out["raw"] = *args.raw_body();
            return out;
        };
        // The new body has to keep the run mode of the old one, so that handle_invoke still treats
        // the command as a task or as synchronous.
        if (spec.runs_as_task())
            spec.body = TaskBody([echo](const AppHandle&, const CommandArgs& a, Task&) { return echo(a); });
        else
            spec.body = SyncBody([echo](const AppHandle&, const CommandArgs& a) { return echo(a); });
    }
    return table;
}

struct Call {
    std::string name;
    json args = json::object();
    std::optional<std::string> raw;
};

// Dispatches one call and waits for its single answer.
Reply invoke(const CommandTable& table, const Call& c, bool* taken = nullptr)
{
    auto app = std::make_shared<test::FakeApp>();
    // The counter and the promise are shared with the callback, because after a time-out this
    // function returns while a worker may still answer.
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<Reply>>();
    Invocation call { .command = c.name, .args = c.args, .raw_body = c.raw };
    // Only the first reply is stored, since setting a promise twice throws. Later ones are just
    // counted, and the check below reports them.
    call.respond = [answers, promise](Reply r) {
        if ((*answers)++ == 0)
            promise->set_value(std::move(r));
    };
    bool ok = handle_invoke(app, call, table);
    if (taken)
        *taken = ok;
    // A call that was not taken gets no answer here, so waiting for one would only run into the
    // time-out.
    if (!ok)
        return std::unexpected("<not taken>");
    auto f = promise->get_future();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::unexpected("<no answer>");
    // Leaves a second, unwanted answer a moment to arrive before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answers->load(), 1) << "answered more than once: " << c.name;
    return f.get();
}

// Builds the full rejection text. The key "body", the command "notify" and the rest "x" give
// "invalid args `body` for command `notify`: x".
std::string bad(std::string_view key, std::string_view cmd, std::string_view rest)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(rest);
}

} // namespace

// The answer as the page sees it, so failures read well.
static std::string show(const Reply& r) { return r ? r->dump() : "reject: " + r.error(); }

TEST(Dispatcher, EveryCommandNameIsKnownWithItsRunMode)
{
    // The ten commands that answer on the spot; the other 17 of the 27 must run as tasks. A new
    // command changes the total below, and a synchronous one must be listed here as well.
    const std::vector<std::string> sync { "app_identity", "get_update_channel", "set_update_channel", "set_progress",
        "request_quit", "quit_cancelled", "confirmed_close", "take_pending_menu_route", "take_pending_quit_prompt",
        "repeat_backend_events" };
    const auto& table = command_table();
    EXPECT_EQ(table.size(), 27u);
    for (const auto& spec : table) {
        bool is_sync = std::find(sync.begin(), sync.end(), spec.name) != sync.end();
        EXPECT_EQ(spec.runs_as_task(), !is_sync) << spec.name;
    }
}

TEST(Dispatcher, ArgumentTable)
{
    const auto table = echo_table();
    struct Case {
        Call call;
        Reply expected;
    };
    // Whole numbers are accepted where a floating point value is declared, so 1 comes back as 1.0.
    // For u32 the limit 4294967295 passes and 4294967296, one more, is an invalid value, as is -1,
    // while 2.5 and "4" are of the wrong type. Keys are matched with their case, and a key the
    // command does not declare is ignored.
    const std::vector<Case> cases {
        { { "set_progress", { { "progress", 0.5 } } }, json { { "progress", 0.5 }, { "state", "<none>" } } },
        { { "set_progress", { { "progress", 0.5 }, { "state", nullptr } } }, json { { "progress", 0.5 }, { "state", "<none>" } } },
        { { "set_progress", { { "progress", 1 }, { "state", "error" } } }, json { { "progress", 1.0 }, { "state", "error" } } },
        { { "set_progress", { { "progress", "0.5" } } },
            std::unexpected(bad("progress", "set_progress", "invalid type: string \"0.5\", expected f64")) },
        { { "set_progress", { { "progress", 0.5 }, { "state", 3 } } },
            std::unexpected(bad("state", "set_progress", "invalid type: integer `3`, expected a string")) },
        { { "start_ollama", { { "numThreads", 4 }, { "intelGpu", false }, { "numGpu", 4294967295u } } },
            json { { "numThreads", 4 }, { "intelGpu", false }, { "numGpu", 4294967295u } } },
        { { "start_ollama", { { "numThreads", 2.5 }, { "intelGpu", false }, { "numGpu", 0 } } },
            std::unexpected(bad("numThreads", "start_ollama", "invalid type: floating point `2.5`, expected u32")) },
        { { "start_ollama", { { "numThreads", -1 }, { "intelGpu", false }, { "numGpu", 0 } } },
            std::unexpected(bad("numThreads", "start_ollama", "invalid value: integer `-1`, expected u32")) },
        { { "start_ollama", { { "numThreads", 4294967296 }, { "intelGpu", false }, { "numGpu", 0 } } },
            std::unexpected(bad("numThreads", "start_ollama", "invalid value: integer `4294967296`, expected u32")) },
        { { "start_ollama", { { "numThreads", "4" }, { "intelGpu", false }, { "numGpu", 0 } } },
            std::unexpected(bad("numThreads", "start_ollama", "invalid type: string \"4\", expected u32")) },
        { { "start_ollama", { { "numThreads", 4 }, { "intelGpu", 1 }, { "numGpu", 0 } } },
            std::unexpected(bad("intelGpu", "start_ollama", "invalid type: integer `1`, expected a boolean")) },
        // The first failing argument in declared order is the one named.
        { { "start_ollama", { { "intelGpu", 1 } } },
            std::unexpected(bad("numThreads", "start_ollama", "command start_ollama missing required key numThreads")) },
        { { "pick_file", json::object() },
            std::unexpected(bad("filters", "pick_file", "command pick_file missing required key filters")) },
        { { "pick_file", { { "filters", json::parse(R"([["CSV",["csv","tsv"]],["All",[]]])") } } },
            json::parse(R"({"filters":[["CSV",["csv","tsv"]],["All",[]]]})") },
        { { "pick_file", { { "filters", json::parse(R"([["CSV"]])") } } },
            std::unexpected(bad("filters", "pick_file", "invalid length 1, expected a file filter [name, extensions]")) },
        { { "pick_save_path", { { "defaultName", "a.csv" }, { "filters", json::parse(R"([["CSV",[1]]])") } } },
            std::unexpected(bad("filters", "pick_save_path", "invalid type: integer `1`, expected a string")) },
        { { "notify", { { "title", "t" } } }, std::unexpected(bad("body", "notify", "command notify missing required key body")) },
        { { "notify", { { "title", "t" }, { "body", "b" }, { "extra", { { "x", 1 } } } } }, json { { "title", "t" }, { "body", "b" } } },
        { { "notify", { { "Title", "t" }, { "body", "b" } } }, std::unexpected(bad("title", "notify", "command notify missing required key title")) },
        { { "set_update_channel", { { "channel", nullptr } } },
            std::unexpected(bad("channel", "set_update_channel", "invalid type: null, expected a string")) },
        // A bytes payload to a command that reads JSON names its first key;
        // commands without JSON arguments ignore it, save_bytes_as reads it.
        { { "save_copy_to", json::object(), "bytes" },
            std::unexpected(bad("src", "save_copy_to",
                "command save_copy_to expected a value for key src but the IPC call used a bytes payload")) },
        { { "pick_folder", json::object(), "bytes" }, json { { "raw", "bytes" } } },
        { { "save_bytes_as", json::object(), "bytes" }, json { { "raw", "bytes" } } },
    };
    for (const auto& c : cases) {
        bool taken = false;
        // Both sides are compared as text, which is stricter than comparing the JSON values: 1 and
        // 1.0 are equal as JSON numbers but print differently.
        EXPECT_EQ(show(invoke(table, c.call, &taken)), show(c.expected)) << c.call.name << " " << c.call.args.dump();
        // A call with bad arguments still counts as taken; it is rejected by the command and not
        // as an unknown name.
        EXPECT_TRUE(taken);
    }
}

TEST(Dispatcher, UnknownNamesAreNotTakenAndAnsweredNotFound)
{
    const auto table = echo_table();
    // A different case, a trailing space or an empty name must not match. The flag starts as true,
    // so a false can only come from the call.
    for (std::string name : { "Notify", "notify ", "", "quit" }) {
        bool taken = true;
        invoke(table, { name }, &taken);
        EXPECT_FALSE(taken) << name;
    }
    // The installed handler answers what handle_invoke did not take; a
    // command whose body is missing from the build counts as unknown.
    CommandTable missing = echo_table();
    // An empty function in place of the body stands for a command that is declared but not built
    // in.
    missing[0].body = SyncBody {};
    bool taken = true;
    invoke(missing, { std::string(missing[0].name) }, &taken);
    EXPECT_FALSE(taken);

    // The callback refers to this local promise, which is fine because get() waits for the answer
    // before the test ends.
    std::promise<Reply> answer;
    Invocation call { .command = "Notify" };
    call.respond = [&](Reply r) { answer.set_value(std::move(r)); };
    dispatch_command(std::make_shared<test::FakeApp>(), std::move(call));
    EXPECT_EQ(answer.get_future().get(), Reply(std::unexpected("Command Notify not found")));
}

TEST(Dispatcher, SyncBodiesAnswerBeforeReturningAndTasksAnswerIndependently)
{
    CommandTable table = echo_table();
    // A slow task and a quick one: each gets its own answer, the quick one first.
    std::promise<void> release;
    // A shared future can be copied along with the body that holds it, which a plain future
    // cannot. Only the call titled "slow" waits on it, until the test releases it.
    std::shared_future<void> gate = release.get_future().share();
    for (auto& spec : table) {
        if (spec.name == "notify") {
            spec.body = TaskBody([gate](const AppHandle&, const CommandArgs& a, Task&) -> CommandReply {
                if (a.string("title") == "slow")
                    gate.wait();
                return a.string("title");
            });
        }
        // The exception must not leave handle_invoke; its text becomes part of the rejection
        // checked at the end.
        if (spec.name == "set_progress")
            spec.body = SyncBody([](const AppHandle&, const CommandArgs&) -> CommandReply { throw std::runtime_error("broken"); });
    }
    auto app = std::make_shared<test::FakeApp>();
    // The answers outlive this test's frame on the worker threads, so their
    // record is shared.
    struct Answers {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> order;
    };
    auto answers = std::make_shared<Answers>();
    auto make = [&](std::string title) {
        Invocation call { .command = "notify", .args = { { "title", title }, { "body", "" } } };
        call.respond = [answers](Reply r) {
            std::lock_guard g(answers->lock);
            answers->order.push_back(r.value());
            answers->changed.notify_all();
        };
        return call;
    };
    // Waits until at least n answers are in, and gives up after ten seconds. Answers that came
    // before the call count too, as the condition is tested before the first wait.
    auto answered = [&](size_t n) {
        std::unique_lock g(answers->lock);
        return answers->changed.wait_for(g, std::chrono::seconds(10), [&] { return answers->order.size() >= n; });
    };
    // The slow call goes first on purpose. If tasks ran one after the other, the quick one would
    // be stuck behind it and the first wait would time out.
    auto slow = make("slow"), quick = make("quick");
    ASSERT_TRUE(handle_invoke(app, slow, table));
    ASSERT_TRUE(handle_invoke(app, quick, table));
    // Does not end the test on failure, so that the slow task is still released on the next line.
    EXPECT_TRUE(answered(1));
    release.set_value();
    ASSERT_TRUE(answered(2));
    std::lock_guard g(answers->lock);
    EXPECT_EQ(answers->order, (std::vector<std::string> { "quick", "slow" }));

    // A synchronous answer is given before handle_invoke returns, also when
    // the body throws.
    std::optional<Reply> answer;
    // The callback may write to the local answer because this command is synchronous: the value is
    // there as soon as handle_invoke returns, with no wait.
    Invocation call { .command = "set_progress", .args = { { "progress", 0 } } };
    call.respond = [&](Reply r) { answer = std::move(r); };
    ASSERT_TRUE(handle_invoke(app, call, table));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, Reply(std::unexpected("command set_progress failed: broken")));
}
