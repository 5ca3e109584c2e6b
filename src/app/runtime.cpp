#include "app/runtime.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace orven {

PlainThread make_plain_thread_token() { return PlainThread(); }
Task make_task_token() { return Task(); }

namespace {

thread_local bool t_task_worker = false;
std::atomic<FailureReporter> g_reporter { nullptr };

void report_failure(std::string_view what)
{
    if (auto reporter = g_reporter.load()) {
        reporter(what);
        return;
    }
    std::string line = "[ORVEN] background work failed: " + std::string(what) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Runs one body and keeps whatever it throws from ending the process: a
// failed background body is reported and its thread goes on serving.
void run_guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("unknown exception");
    }
}

void name_thread(const std::string& name)
{
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// A pool that grows up to its limit as work arrives and keeps its threads
// for the life of the process. The pools are never destroyed: their threads
// may still be busy when the process exits, and joining them then could hang
// the exit.
class Pool {
public:
    Pool(std::string name, int limit, bool task_workers)
        : m_name(std::move(name))
        , m_limit(limit)
        , m_task_workers(task_workers)
    {
    }

    void submit(std::function<void()> job)
    {
        std::unique_lock lock(m_lock);
        m_queue.push_back(std::move(job));
        // Idle workers that were woken for earlier jobs may not have taken
        // them yet, so compare the jobs waiting with the workers waiting.
        if (m_queue.size() > static_cast<size_t>(m_idle) && m_threads < m_limit) {
            try {
                std::thread([this] { work(); }).detach();
                ++m_threads;
            } catch (const std::system_error&) {
                // No new thread: the job waits for a running worker. A pool
                // without any worker cannot run it at all.
                if (m_threads == 0)
                    report_failure("cannot start a worker thread for " + m_name);
            }
        }
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void work()
    {
        name_thread(m_name);
        t_task_worker = m_task_workers;
        std::unique_lock lock(m_lock);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            --m_idle;
            auto job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            run_guarded(job);
            job = nullptr;   // captured state dies outside the lock
            lock.lock();
        }
    }

    std::string m_name;
    int m_limit;
    bool m_task_workers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    int m_threads = 0;
    int m_idle = 0;
};

Pool& task_pool()
{
    static Pool* pool = new Pool("orven-task", task_pool_limit, true);
    return *pool;
}

Pool& blocking_pool()
{
    static Pool* pool = new Pool("orven-blocking", blocking_pool_limit, false);
    return *pool;
}

} // namespace

PlainThread PlainThread::current()
{
    if (t_task_worker) {
        report_failure("a blocking call was made on a task worker thread");
        std::abort();
    }
    return make_plain_thread_token();
}

bool on_task_worker() { return t_task_worker; }

void set_runtime_failure_reporter(FailureReporter reporter) { g_reporter = reporter; }

void spawn_task(std::function<void(Task&)> body)
{
    task_pool().submit([body = std::move(body)] {
        Task task = make_task_token();
        body(task);
    });
}

void spawn_blocking(std::function<void(PlainThread)> body)
{
    blocking_pool().submit([body = std::move(body)] { body(make_plain_thread_token()); });
}

Unit spawn_thread(std::string name, std::function<void(PlainThread)> body)
{
    try {
        std::thread([name = std::move(name), body = std::move(body)] {
            name_thread(name);
            run_guarded([&] { body(make_plain_thread_token()); });
        }).detach();
    } catch (const std::system_error& e) {
        return fail_errno(e.code().value());
    }
    return {};
}

} // namespace orven
