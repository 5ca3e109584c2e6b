// A fatal error in a background thread is recorded and ends that thread
// only.

#include <fstream>
#include <future>
#include <sstream>
#include <gtest/gtest.h>

#include "app/runtime.h"
#include "core/data_dir.h"
#include "lifecycle/panic.h"
#include "core/shell_log.h"
#include "support/temp_dir.h"

using namespace orven;

namespace {

std::string read(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True while a thread of this process carries the name.
bool thread_named(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (read(task.path() / "comm") == name + "\n")
            return true;
    return false;
}

} // namespace

TEST(PanicRecord, WorkerPanicIsRecordedAndEndsOnlyThatThread)
{
    test::TempDir tmp;
    const auto& home = tmp.path();
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    set_shell_log_clock_for_tests(+[]() -> long long { return 1700000123; });
    init_logging();
    auto data = resolve_data_dir();
    auto record = data / "logs" / "shell_panic.json";

    for (int round = 0; round < 2; ++round) {
        std::promise<int> line;
        std::promise<void> after;
        // Outside any test macro: a macro would report its own line.
        auto body = [&](PlainThread) {
            line.set_value(__LINE__ + 1);
            panic("broken invariant");
            after.set_value(); // never reached
        };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(spawn_thread("panicker", body));
        int at = line.get_future().get();
        // The thread ends at the panic; the process goes on. Once the thread
        // has ended, its whole report (record and standard error) is written.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (thread_named("panicker") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(thread_named("panicker"));
        EXPECT_EQ(read(record),
            "{\"at_unix_s\":1700000123,\"location\":\"tests/startup/panic_test.cpp:" + std::to_string(at) + "\"}");
        EXPECT_EQ(after.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        auto err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "[ORVEN] PANIC at tests/startup/panic_test.cpp:" + std::to_string(at) + "\n");
        if (round == 0)
            std::ofstream(record) << "old";
    }
}

TEST(PanicRecord, LocationNamesTheFileFromTheSourceTree)
{
    auto loc = std::source_location::current();
    EXPECT_EQ(panic_location_text(loc), "tests/startup/panic_test.cpp:" + std::to_string(loc.line()));
}
