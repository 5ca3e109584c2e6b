#pragma once
// A StandinWorld with a fake App that holds the managed records and points
// its resource directory at the test install tree.

#include "fake_lifecycle_app.h"
#include "lifecycle/backend_process.h"
#include "lifecycle/backend_start.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/ollama_process.h"
#include "standin_env.h"

namespace orven::test {

class SupervisionWorld : public StandinWorld {
protected:
    void SetUp() override
    {
        StandinWorld::SetUp();
        m_app = std::make_shared<FakeLifecycleApp>();
        m_app->resources = m_tree;
        m_app->manage(std::make_shared<BackendProcess>());
        m_app->manage(std::make_shared<OllamaProcess>());
        CRASH_HISTORY.lock()->clear();
        QUIT_STATE.lock()->phase = QuitPhase::Idle;
        EXITED_UNEXPECTEDLY = false;
    }

    void TearDown() override
    {
        // Ends the watches of this test: a bumped generation stops pending
        // restarts, an empty slot ends the crash watch.
        {
            std::lock_guard lock(LIFECYCLE_LOCK);
            ++LIFECYCLE_GENERATION;
        }
        if (auto pid = backend().child_pid())
            ::kill(*pid, SIGKILL);
        backend().child.lock()->reset();
        StandinWorld::TearDown();
    }

    BackendProcess& backend() { return m_app->state<BackendProcess>(); }

    // Starts our own backend through start_backend_locked and waits until it
    // listens; its pid.
    pid_t start_own_backend()
    {
        auto started = start_backend_locked(m_app, PlainThread::current());
        EXPECT_TRUE(started && *started) << (started ? "not started" : started.error().message);
        EXPECT_TRUE(eventually([&] { return listening(); }));
        return backend().child_pid().value_or(0);
    }

    std::shared_ptr<FakeLifecycleApp> m_app;
};

} // namespace orven::test
