#pragma once
// A private world for one lifecycle test: a data directory (XDG_DATA_HOME), a
// test install tree holding the stand-in backend, a free loopback port as
// BACKEND_PORT, the stand-in's script and journal, and the shell log.

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lifecycle/backend_client.h"
#include "core/data_dir.h"
#include "core/shell_log.h"
#include "core/timing.h"
#include "os/process.h"
#include "os/process_table.h"
#include "ports.h"
#include "temp_dir.h"

namespace orven::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    return b.str();
}

// Polls until `done` holds; false when the time-out passed first.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Short time-outs for tests; the shapes of the waits stay the same.
inline LifecycleTiming fast_timing()
{
    LifecycleTiming t;
    t.boot_poll_pause = std::chrono::milliseconds(50);
    t.boot_ceiling = std::chrono::milliseconds(4000);
    t.boot_stall_limit = std::chrono::milliseconds(1500);
    t.boot_progress_spacing = std::chrono::milliseconds(300);
    t.boot_owner_check_spacing = std::chrono::milliseconds(300);
    t.crash_watch_poll = std::chrono::milliseconds(100);
    t.restart_first_delay = std::chrono::milliseconds(300);
    t.restart_second_delay = std::chrono::milliseconds(1200);
    t.crash_window = std::chrono::milliseconds(60'000);
    t.adopted_probe_pause = std::chrono::milliseconds(50);
    t.adopted_probe_count = 20;
    t.shutdown_exit_wait = std::chrono::milliseconds(2000);
    return t;
}

class StandinWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One root per process: the shell log's path is fixed at its first
        // use, so every test of a process shares it.
        static const TempDir root_dir("orven-lc");
        const fs::path& root = root_dir.path();
        m_root = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_root);
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        fs::remove_all(resolve_data_dir());
        fs::create_directories(resolve_data_dir() / "logs");
        init_shell_log(resolve_data_dir());
        m_log_start = slurp(shell_log_path()).size();

        m_tree = m_root / "tree";
        fs::create_directories(m_tree / "backend");
        fs::copy_file(ORVEN_STANDIN_BACKEND, m_tree / "backend" / "orven-backend");
        m_script = m_root / "script.json";
        m_journal = m_root / "journal.jsonl";
        ::setenv("ORVEN_STANDIN_SCRIPT", m_script.c_str(), 1);
        ::setenv("ORVEN_STANDIN_JOURNAL", m_journal.c_str(), 1);
        write_script(json::object());

        static const std::uint16_t port = free_port();
        set_backend_port_for_tests(port);
        m_port = backend_port();
        set_lifecycle_timing_for_tests(fast_timing());
    }

    void TearDown() override
    {
        for (pid_t pid : m_started)
            ::kill(pid, SIGKILL);
        // Stand-ins the shell spawned; a pid that was reused meanwhile by
        // some other program is left alone.
        for (auto& e : journal())
            if (e["event"] == "start" || e["event"] == "grandchild") {
                auto info = os::process_info(e["pid"].get<pid_t>());
                if (info && info->cmdline.size() && info->cmdline[0].find("orven-backend") != std::string::npos)
                    ::kill(info->pid, SIGKILL);
            }
        // The tests of a process share one port, and a killed backend holds it
        // until it is gone: the next test must not find this one's listening.
        EXPECT_TRUE(eventually([&] { return !listening(); })) << "port " << m_port << " still held at the end of the test";
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void write_script(const json& script) { std::ofstream(m_script) << script.dump(); }

    std::vector<json> journal()
    {
        std::vector<json> out;
        std::istringstream in(slurp(m_journal));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                out.push_back(json::parse(line));
        return out;
    }
    std::vector<json> journal(const std::string& event)
    {
        std::vector<json> out;
        for (auto& e : journal())
            if (e["event"] == event)
                out.push_back(e);
        return out;
    }
    std::vector<json> requests(const std::string& method, const std::string& path)
    {
        std::vector<json> out;
        for (auto& e : journal("request"))
            if (e["method"] == method && e["path"] == path)
                out.push_back(e);
        return out;
    }

    static fs::path shell_log_path() { return resolve_data_dir() / "shell.log"; }
    // The shell log written since the test began.
    std::string shell_log() { return slurp(shell_log_path()).substr(m_log_start); }
    bool logged(const std::string& text) { return shell_log().find(text) != std::string::npos; }

    // Runs a stand-in that the shell did not spawn (an adopted or foreign
    // backend), from `exe` (the stand-in itself by default), and waits until
    // it listens.
    pid_t start_outside_backend(const json& script, const fs::path& exe = ORVEN_STANDIN_BACKEND)
    {
        auto outside = m_root / ("outside-" + std::to_string(m_started.size()) + ".json");
        std::ofstream(outside) << script.dump();
        auto env = os::current_environment();
        env["ORVEN_STANDIN_SCRIPT"] = outside.string();
        env["ORVEN_SIDECAR_PORT"] = std::to_string(m_port);
        auto child = os::Process::spawn({ .executable = exe.string(), .environment = env });
        EXPECT_TRUE(child) << child.error().message;
        pid_t pid = child->pid();
        m_started.push_back(pid);
        m_outside.push_back(std::move(*child));
        EXPECT_TRUE(eventually([&] { return listening(); }));
        return pid;
    }

    bool listening()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    fs::path m_root, m_tree, m_script, m_journal;
    std::uint16_t m_port = 0;
    std::size_t m_log_start = 0;
    std::vector<pid_t> m_started;
    std::vector<os::Process> m_outside;
};

} // namespace orven::test
