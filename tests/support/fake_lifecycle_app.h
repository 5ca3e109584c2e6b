/*
 * Keeps the events and message boxes of a lifecycle run, which may arrive from several threads,
 * behind one mutex. Readers get copies, so a test can walk through them while the logic goes on
 * emitting. Main-thread work runs at once on the calling thread, questions are answered with
 * false, and there is never a window.
 */
#pragma once
// An App for lifecycle tests: records events and message boxes, and lets a
// test wait for an event with a deadline.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace orven::test {

struct Emitted {
    std::string event;
    nlohmann::json payload;
    std::chrono::steady_clock::time_point at;
};

struct MessageBox {
    std::string title;
    std::string text;
    MessageKind kind;
};

class FakeLifecycleApp : public App {
public:
    // Read without the lock, so set it before other threads use the app. While it is empty,
    // resource_dir() fails.
    std::filesystem::path resources;

    void emit(std::string_view event, const nlohmann::json& payload) override
    {
        std::lock_guard lock(m_lock);
        // The time is taken under the lock, so the stored times never run backwards and the gap
        // between two neighbours can be measured.
        m_events.push_back({ std::string(event), payload, std::chrono::steady_clock::now() });
        m_changed.notify_all();
    }
    void run_on_main(std::function<void()> fn) override { fn(); }
    void exit(int code) override
    {
        std::lock_guard lock(m_lock);
        m_exit_codes.push_back(code);
    }
    std::shared_ptr<Window> get_window(std::string_view) override { return nullptr; }
    Result<std::shared_ptr<Window>> create_window(std::string_view) override { return fail("no windows in tests"); }
    void message_box(std::string title, std::string text, MessageKind kind) override
    {
        std::lock_guard lock(m_lock);
        m_boxes.push_back({ std::move(title), std::move(text), kind });
        m_changed.notify_all();
    }
    void ask(std::string, std::string, std::string, std::string, std::function<void(bool)> done) override { done(false); }
    Result<std::filesystem::path> resource_dir() override
    {
        if (resources.empty())
            return fail("no resource directory");
        return resources;
    }

    std::vector<Emitted> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::vector<Emitted> events(const std::string& name)
    {
        std::vector<Emitted> out;
        // events() takes the lock itself, so this method must not hold it already. The loop walks
        // over a copy and keeps the order of emission.
        for (auto& e : events())
            if (e.event == name)
                out.push_back(e);
        return out;
    }
    std::vector<MessageBox> boxes()
    {
        std::lock_guard lock(m_lock);
        return m_boxes;
    }

    // Waits until `count` events of that name were emitted; false on time-out.
    bool wait_for(const std::string& name, std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Counts from the creation of the app and uses nothing up: after one "ready" event,
        // waiting for "ready" again with count 1 returns at once, and waiting for the next one
        // needs count 2.
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (auto& e : m_events)
                n += e.event == name;
            return n >= count;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Emitted> m_events;
    std::vector<MessageBox> m_boxes;
    std::vector<int> m_exit_codes;
};

} // namespace orven::test
