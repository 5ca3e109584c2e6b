// The desktop commands as the page reaches them: through the dispatcher, with
// its argument reading, on the task runtime.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

#include "support/fake_desktop_app.h"
#include "main/dispatcher.h"
#include "support/temp_dir.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Answer = std::expected<json, std::string>;

class DesktopCommands : public testing::Test {
protected:

    // Sends one command and blocks until its answer arrives, which turns the callback into a
    // return value. The respond function holds the promise through a shared pointer, so it stays
    // valid wherever the callback is kept. It must be called once: without an answer get() would
    // not return, and a second set_value would throw.
    Answer call(std::string command, json args = json::object(), std::optional<std::string> raw = std::nullopt,
        std::map<std::string, std::string> headers = {})
    {
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        Invocation invocation { .command = std::move(command), .window_label = "main", .origin = "orven://localhost",
            .args = std::move(args), .raw_body = std::move(raw), .headers = std::move(headers),
            .respond = [answer](Answer a) { answer->set_value(std::move(a)); } };
        EXPECT_TRUE(handle_invoke(app, invocation));
        return future.get();
    }

    test::TempDir tmp { "orven-commands" };
    // Declared after tmp because members are initialised in order of declaration, and this one
    // reads the path from tmp.
    fs::path dir = tmp.path();
    std::shared_ptr<test::FakeDesktopApp> app = std::make_shared<test::FakeDesktopApp>();
};

TEST_F(DesktopCommands, SmallCommandsAnswerTheirValues)
{
    auto window = std::make_shared<test::FakeDesktopWindow>();
    app->main_window = window;
    // A fraction of 0.5 reaches the window as 50 percent, and a null state is taken as Normal.
    EXPECT_EQ(call("set_progress", { { "progress", 0.5 }, { "state", nullptr } }), Answer(nullptr));
    ASSERT_EQ(window->progress.size(), 1u);
    EXPECT_EQ(window->progress[0].status, ProgressStatus::Normal);
    EXPECT_EQ(window->progress[0].value, 50u);
    EXPECT_EQ(call("take_pending_menu_route"), Answer(nullptr));
    // The unknown argument "extra" does not make the command fail.
    EXPECT_EQ(call("notify", { { "title", "T" }, { "body", "B" }, { "extra", 1 } }), Answer("plugin"));
    EXPECT_EQ(call("notification_permission_state"), Answer("unknown"));
    EXPECT_EQ(call("watch_alerts_blocked"), Answer(false));
    // An https address outside the list is refused, and the empty opened list below shows that
    // nothing was handed to the default handler before the refusal.
    EXPECT_EQ(call("open_external", { { "url", "https://example.org/" } }),
        Answer(std::unexpected("open_external: only mailto: and the exact allowlisted https URLs are allowed")));
    EXPECT_TRUE(app->opened.empty());
}

TEST_F(DesktopCommands, SavingThroughTheDispatcher)
{
    auto target = (dir / "out.csv").string();
    // The fake application answers the save dialog with this path, so no real dialog is needed.
    app->dialog_answers = { target };
    // The content travels as the raw body, while its size and suggested name come in headers;
    // "abc" matches the announced 3 bytes.
    auto saved = call("save_bytes_as", json::object(), std::string("abc"), { { "x-orven-size", "3" }, { "x-orven-name", "out.csv" } });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["path"], target);
    EXPECT_EQ((*saved)["bytes"], 3);
    // Named arguments without a raw body are an error, not an empty file.
    EXPECT_EQ(call("save_bytes_as", { { "name", "x" } }), Answer(std::unexpected("save_bytes_as expects a raw binary body")));

    // The page's "save a copy" flow: ask where, then copy there.
    auto dest = (dir / "copies" / "copy.csv").string();
    // The folder "copies" does not exist at this point, so the save flow has to create it for the
    // copy to succeed.
    app->dialog_answers = { dest };
    EXPECT_EQ(call("pick_save_path", { { "defaultName", "copy.csv" }, { "filters", json::array({ json::array({ "CSV", { "csv" } }) }) } }),
        Answer(dest));
    EXPECT_EQ(call("save_copy_to", { { "src", target }, { "dest", dest } }), Answer(dest));
    std::ifstream in(dest);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "abc");
    // The source is the same and the folder exists, but no dialog returned this destination, and
    // the copy is refused.
    EXPECT_FALSE(call("save_copy_to", { { "src", target }, { "dest", (dir / "other.csv").string() } }));
}

} // namespace
} // namespace orven
