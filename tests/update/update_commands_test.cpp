#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "support/fake_app.h"
#include "main/dispatcher.h"
#include "lifecycle/backend_client.h"
#include "support/update_fixtures.h"

namespace orven {
namespace {

using Reply = std::expected<nlohmann::json, std::string>;

Reply invoke(const AppHandle& app, std::string command, nlohmann::json args = nlohmann::json::object())
{
    std::promise<Reply> answer;
    Invocation call { .command = std::move(command), .args = std::move(args) };
    call.respond = [&](Reply r) { answer.set_value(std::move(r)); };
    EXPECT_TRUE(handle_invoke(app, call));
    return answer.get_future().get();
}

TEST(UpdateCommands, ThroughTheDispatcher)
{
    test::TempDir home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // Nothing listens here: the Terms gate fails closed.
    set_backend_port_for_tests(static_cast<std::uint16_t>(test::free_port()));
    auto app = std::make_shared<test::FakeApp>();

    EXPECT_EQ(invoke(app, "get_update_channel"), Reply("stable"));
    EXPECT_EQ(invoke(app, "set_update_channel", { { "channel", " Test " } }), Reply("test"));
    EXPECT_EQ(invoke(app, "get_update_channel"), Reply("test"));
    EXPECT_FALSE(invoke(app, "set_update_channel", { { "channel", 1 } }));
    EXPECT_EQ(invoke(app, "get_update_channel"), Reply("test"));

    EXPECT_EQ(invoke(app, "check_for_update"), Reply(nullptr));
}

} // namespace
} // namespace orven
