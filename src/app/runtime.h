#pragma once
// The shell's small task runtime: a bounded pool for asynchronous work
// (command bodies, long-running loops), a pool for blocking work, and plain
// threads for the lifecycle workers.
//
// The rule "a blocking backend request runs only on a plain thread" is carried
// in the types. Every operation that blocks its thread on the backend takes a
// `PlainThread` token, and only plain-thread entry points hand one out: the
// body of `spawn_thread`, the body of `spawn_blocking`, and
// `PlainThread::current()` on a thread the runtime does not own (the main
// thread, tests). A task body receives a `Task` instead; to wait for blocking
// work it hands the work to the blocking pool through `Task::await_blocking`.

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.h"

namespace orven {

class PlainThread {
public:
    // The token for the calling thread, which must not be a task worker of
    // the runtime. Calling it on a task worker is a programming error: it is
    // logged and the process aborts, because blocking there can starve the
    // very tasks the blocked work waits for.
    static PlainThread current();

private:
    PlainThread() = default;
    friend PlainThread make_plain_thread_token();
};

// True on a worker thread of the task pool.
bool on_task_worker();

class Task {
public:
    // Runs `fn` on the blocking pool and waits for its result. The task's own
    // worker only waits; the blocking call itself runs on a plain thread.
    template<class F>
    auto await_blocking(F&& fn) -> std::invoke_result_t<F, PlainThread>;

private:
    Task() = default;
    friend Task make_task_token();
};

// Starts `body` as a detached task. Tasks run on a pool of at most
// `task_pool_limit` threads; when all of them are busy, the task waits its turn.
void spawn_task(std::function<void(Task&)> body);

// Runs `body` on the pool for blocking work (at most `blocking_pool_limit`
// threads; later work waits its turn).
void spawn_blocking(std::function<void(PlainThread)> body);

// Starts a detached operating-system thread. Fails only when the system
// cannot create the thread.
Unit spawn_thread(std::string name, std::function<void(PlainThread)> body);

// A body that ends by throwing is reported here (the exception's text) and the
// runtime carries on. Until a reporter is set, the text goes to standard error.
using FailureReporter = void (*)(std::string_view what);
void set_runtime_failure_reporter(FailureReporter reporter);

inline constexpr int task_pool_limit = 32;
inline constexpr int blocking_pool_limit = 64;

template<class F>
auto Task::await_blocking(F&& fn) -> std::invoke_result_t<F, PlainThread>
{
    using R = std::invoke_result_t<F, PlainThread>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    spawn_blocking([promise, fn = std::forward<F>(fn)](PlainThread thread) mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn(thread);
                promise->set_value();
            } else {
                promise->set_value(fn(thread));
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

} // namespace orven
