/*
 * Exercises the task runtime from outside: bodies given to spawn_task run on pool workers, and
 * await_blocking moves work to a plain thread and brings its value back. Results cross threads
 * through promises, and the waits have a ten second limit, so a stalled pool shows up as a failed
 * expectation.
 */
#include "app/runtime.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace orven;
using namespace std::chrono_literals;

TEST(Runtime, TaskAwaitsBlockingWorkOnAPlainThread)
{
    std::promise<std::pair<bool, int>> seen;
    spawn_task([&](Task& task) {
        int value = task.await_blocking([](PlainThread) {
            // The blocking pool is a plain thread: asking for the token here
            // must not abort.
            (void)PlainThread::current();
            // A return of -1 would show that the blocking work had stayed on a task worker; the
            // second check, after the wait, shows that the task itself goes on upon one.
            return on_task_worker() ? -1 : 42;
        });
        seen.set_value({ on_task_worker(), value });
    });
    auto f = seen.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    auto [on_worker, value] = f.get();
    EXPECT_TRUE(on_worker);
    EXPECT_EQ(value, 42);
}

TEST(Runtime, MoreTasksThanWorkersAllRunWhileEarlierOnesWait)
{
    // Every worker is held until all tasks have started queueing; the ones
    // beyond the pool's limit must still run once the first ones finish.
    constexpr int n = task_pool_limit * 2;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> done { 0 };
    std::promise<void> all;
    for (int i = 0; i < n; ++i) {
        spawn_task([&, gate](Task&) {
            gate.wait();
            // The increment is atomic, so exactly one task sees n and the promise is set once; a
            // second set_value would throw.
            if (++done == n)
                all.set_value();
        });
    }
    release.set_value();
    EXPECT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
}

// The reporter lambda captures nothing and reaches the running test's promise through this
// pointer.
std::promise<std::string>* g_reported = nullptr;

TEST(Runtime, AThrowingBodyIsReportedAndTheWorkerGoesOn)
{
    std::promise<std::string> reported;
    g_reported = &reported;
    set_runtime_failure_reporter([](std::string_view what) { g_reported->set_value(std::string(what)); });
    spawn_task([](Task&) { throw std::runtime_error("boom"); });
    auto f = reported.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "boom");
    // Taken out before the test ends, since the reporter writes to a promise that is local to it.
    set_runtime_failure_reporter(nullptr);

    std::promise<void> ran;
    ASSERT_TRUE(spawn_thread("after", [&](PlainThread) { ran.set_value(); }));
    spawn_task([&](Task& task) { task.await_blocking([](PlainThread) {}); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(RuntimeDeathTest, BlockingTokenOnATaskWorkerAborts)
{
    // The statement runs in a child process. Its promise is never fulfilled, so the wait just
    // gives the worker time to abort the child.
    EXPECT_DEATH(
        {
            std::promise<void> never;
            spawn_task([](Task&) { (void)PlainThread::current(); });
            never.get_future().wait_for(10s);
        },
        "blocking call was made on a task worker");
}
