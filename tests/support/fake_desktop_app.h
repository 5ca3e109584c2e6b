/*
 * Answers the desktop services from values the test sets in public fields and keeps what they ask
 * for in lists the test reads afterwards. Window requests pass through record, which stores them
 * as text in call order and can make a chosen one fail. The app holds main-thread work back until
 * run_queued, while file dialogs and questions are answered inside the call itself. Window and app
 * each have their own mutex, which guards the recording but not a test's direct access to the
 * public fields, so set those up before other threads start and read them once the work is done.
 */
#pragma once
// An App and a Window for the desktop services: they record what the product
// logic asks of the window, notifications, dialogs and the opener, and queue
// main-thread work until the test runs it. For tests without a display.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace orven::test {

class FakeDesktopWindow : public Window {
public:
    explicit FakeDesktopWindow(std::string label = "main")
        : m_label(std::move(label))
    {
    }

    std::string label() const override { return m_label; }
    Unit show() override { return record("show"); }
    Unit unminimize() override { return record("unminimize"); }
    Unit set_focus() override { return record("focus"); }
    Unit destroy() override { return record("destroy"); }
    Result<bool> is_visible() override { return true; }
    Result<bool> is_minimized() override { return false; }
    // An empty optional makes the query fail, so a test can tell "not maximized" (false) from
    // "could not be read" (no value). is_focused and outer_position work the same way.
    Result<bool> is_maximized() override
    {
        if (!maximized)
            return fail("unreadable");
        return *maximized;
    }
    Result<bool> is_focused() override
    {
        if (!focused)
            return fail("unreadable");
        return *focused;
    }
    Result<Point> outer_position() override
    {
        if (!position)
            return fail("no position");
        return *position;
    }
    Result<Size> outer_size() override { return size; }
    // Only recorded, as "set_position 10,20" for the point 10,20. The position field stays as the
    // test set it, so a later outer_position does not follow the move; set_size leaves size alone
    // likewise.
    Unit set_position(Point p) override { return record("set_position " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    Unit set_size(Size s) override { return record("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height)); }
    Result<std::vector<Monitor>> available_monitors() override { return std::vector<Monitor> {}; }
    Result<std::optional<Monitor>> current_monitor() override { return monitor; }
    // Kept apart from the text requests: it does not show up in requests() and fail_request has no
    // effect on it.
    Unit set_progress_bar(const ProgressBar& bar) override
    {
        std::lock_guard lock(m_lock);
        progress.push_back(bar);
        return {};
    }
    void eval(std::string) override { }

    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

    std::optional<Point> position = Point { 0, 0 };
    Size size { 1200, 800 };
    std::optional<bool> maximized = false;
    std::optional<bool> focused = true;
    std::optional<Monitor> monitor = Monitor { .work_area = { 0, 0, 1920, 1040 }, .scale_factor = 1 };
    std::vector<ProgressBar> progress;
    // Compared as a prefix: "set_position" fails every move whatever its coordinates, and "set_"
    // fails moves and resizes alike.
    std::optional<std::string> fail_request;   // this request fails

private:
    Unit record(std::string what)
    {
        std::lock_guard lock(m_lock);
        bool failing = fail_request && what.starts_with(*fail_request);
        // A refused request is stored as well, so a test can check that it was tried.
        m_requests.push_back(std::move(what));
        if (failing)
            return fail("request refused");
        return {};
    }

    std::string m_label;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

class FakeDesktopApp : public App {
public:
    void emit(std::string_view, const nlohmann::json&) override { }
    // Queued work runs when the test calls run_queued(), like an event loop
    // that gets its turn after the current handler returns.
    void run_on_main(std::function<void()> fn) override
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(fn));
    }
    void run_queued()
    {
        for (;;) {
            // One job is taken out under the lock and run after the lock is released, because a
            // job may call back into the app, for example run_on_main. Work queued that way runs
            // in this same call, after what was already waiting; a job that always queues itself
            // again would keep the loop from ending.
            std::function<void()> fn;
            {
                std::lock_guard lock(m_lock);
                if (m_queue.empty())
                    return;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
    }
    void exit(int) override { }
    std::shared_ptr<Window> get_window(std::string_view label) override
    {
        std::lock_guard lock(m_lock);
        // Goes by the requested label alone; the label main_window reports for itself is not
        // consulted. The result is null until the test sets main_window.
        return label == "main" ? main_window : nullptr;
    }
    Result<std::shared_ptr<Window>> create_window(std::string_view) override { return fail("not in this test"); }
    void message_box(std::string, std::string, MessageKind) override { }
    void ask(std::string, std::string, std::string, std::string, std::function<void(bool)> done) override { done(false); }

    Unit show_notification(const std::string& title, const std::string& body) override
    {
        std::lock_guard lock(m_lock);
        // Stored before the error check, so notification_count() counts failed attempts too.
        notifications.emplace_back(title, body);
        if (notification_error)
            return fail(*notification_error);
        return {};
    }

    void show_file_dialog(FileDialogRequest request, FileDialogDone done) override
    {
        // The answer is taken out under the lock but delivered after it is released, so that done
        // may call the app again. With dialog_answers holding "/tmp/a" and then an empty optional,
        // the first dialog yields that path, the second calls done with no value, and a third
        // finds the queue empty and never calls done. All three requests are in dialogs.
        std::optional<std::string> answer;
        {
            std::lock_guard lock(m_lock);
            dialogs.push_back(request);
            if (dialog_answers.empty())
                return;   // the service dropped the callback unsent
            answer = dialog_answers.front();
            dialog_answers.pop_front();
        }
        done(answer);
    }

    Unit allow_asset_file(const std::string& path) override
    {
        std::lock_guard lock(m_lock);
        asset_files.push_back(path);
        return {};
    }

    Unit open_with_default_handler(const std::string& target) override
    {
        std::lock_guard lock(m_lock);
        opened.push_back(target);
        return {};
    }

    std::size_t notification_count()
    {
        std::lock_guard lock(m_lock);
        return notifications.size();
    }

    std::shared_ptr<Window> main_window;
    std::optional<std::string> notification_error;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::deque<std::optional<std::string>> dialog_answers;   // answers given in order; empty = dropped
    std::vector<FileDialogRequest> dialogs;
    std::vector<std::string> asset_files;
    std::vector<std::string> opened;

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};

} // namespace orven::test
