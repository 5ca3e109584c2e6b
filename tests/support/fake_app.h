/*
 * Lets logic under test run against an application and window that exist only in memory. Calls to
 * emit, exit and ask are stored under one mutex and wake wait_for, so a test thread can block
 * until logic on another thread has reached the expected state. Main-thread work runs at once on
 * the calling thread, and message boxes are dropped. A question stays open until the test calls
 * the stored callback itself.
 */
#pragma once
// An App that records what the logic asked of it, for tests without a display.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace orven::test {

// A window that only counts what was asked of it.
class FakeWindow : public Window {
public:
    std::string label() const override { return "main"; }
    Unit show() override { ++shown; return {}; }
    Unit unminimize() override { return {}; }
    Unit set_focus() override { return {}; }
    Unit destroy() override { return {}; }
    Result<bool> is_visible() override { return true; }
    Result<bool> is_minimized() override { return false; }
    Result<bool> is_maximized() override { return true; }
    Result<bool> is_focused() override { return true; }
    Result<Point> outer_position() override { return Point {}; }
    Result<Size> outer_size() override { return Size {}; }
    Unit set_position(Point) override { return {}; }
    Unit set_size(Size) override { return {}; }
    Result<std::vector<Monitor>> available_monitors() override { return std::vector<Monitor> {}; }
    void eval(std::string) override { }
    std::atomic<int> shown { 0 };
};

class FakeApp : public App {
public:
    struct Emitted {
        std::string event;
        nlohmann::json payload;
    };
    struct Asked {
        std::string title, text, ok_label, cancel_label;
        std::function<void(bool)> done;
    };

    void emit(std::string_view event, const nlohmann::json& payload) override
    {
        std::lock_guard lock(m_lock);
        emitted.push_back({ std::string(event), payload });
        m_changed.notify_all();
    }
    void run_on_main(std::function<void()> fn) override { fn(); }
    void exit(int code) override
    {
        std::lock_guard lock(m_lock);
        exit_codes.push_back(code);
        m_changed.notify_all();
    }
    std::shared_ptr<Window> get_window(std::string_view) override
    {
        std::lock_guard lock(m_lock);
        return window;
    }
    // Does not wake wait_for: a predicate that looks at the window is only checked again at the
    // next emit, exit or ask, or at the time-out.
    void set_window(std::shared_ptr<Window> w)
    {
        std::lock_guard lock(m_lock);
        window = std::move(w);
    }
    Result<std::shared_ptr<Window>> create_window(std::string_view) override { return fail("no windows in tests"); }
    void message_box(std::string, std::string, MessageKind) override { }
    void ask(std::string title, std::string text, std::string ok_label, std::string cancel_label,
        std::function<void(bool)> done) override
    {
        std::lock_guard lock(m_lock);
        asked.push_back({ title, text, ok_label, cancel_label, std::move(done) });
        m_changed.notify_all();
    }

    // Waits up to `seconds` until `pred` holds (checked under the lock).
    template<class Pred>
    bool wait_for(Pred pred, int seconds = 10)
    {
        // The predicate is checked once before any waiting, so an event emitted before this call
        // counts too. It runs with m_lock held, and the mutex is not recursive: it must read the
        // members directly and not call emit, get_window or locked.
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return pred(*this); });
    }
    // Runs fn under m_lock and returns its result by value, copied before the lock is released;
    // locked([](auto& a) { return a.emitted.size(); }) gives a consistent count.
    template<class Fn>
    auto locked(Fn fn)
    {
        std::lock_guard lock(m_lock);
        return fn(*this);
    }

    std::shared_ptr<Window> window;
    std::vector<Emitted> emitted;
    std::vector<int> exit_codes;
    std::vector<Asked> asked;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace orven::test
