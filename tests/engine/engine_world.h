#pragma once
// A private data directory for each engine test (through XDG_DATA_HOME), the
// shell log inside it, and helpers to place and watch the stand-in engine.

#include "core/data_dir.h"
#include "lifecycle/ollama_process.h"
#include "core/shell_log.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orven::engine::test {

namespace fs = std::filesystem;

inline const fs::path standin_engine = STANDIN_ENGINE;
inline const fs::path os_test_child = OS_TEST_CHILD;

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

inline void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline bool is_dead(pid_t pid)
{
    auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat[close + 2] == 'Z';
}

inline bool wait_dead(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(3))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!is_dead(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return is_dead(pid);
}

// Polls until `done` holds or the time-out passes; the last answer counts.
template<class Pred>
bool eventually(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(3))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// One data directory per test binary run: the shell log can be pointed only
// once per process. Each test starts from an empty data directory.
class EngineWorld : public ::testing::Test {
protected:
    static inline fs::path root;

    static void SetUpTestSuite()
    {
        static const orven::test::TempDir root_dir("orven-engine");
        if (root.empty()) {
            root = root_dir.path();
            ::setenv("XDG_DATA_HOME", root.c_str(), 1);
            init_shell_log(resolve_data_dir());
        }
    }

    void SetUp() override
    {
        data = resolve_data_dir();
        fs::create_directories(data);
        for (auto& entry : fs::directory_iterator(data))
            if (entry.path().filename() != "shell.log")
                fs::remove_all(entry.path());
        log_offset = read_text(data / "shell.log").size();
        app = std::make_shared<orven::test::FakeApp>();
        app->manage(std::make_shared<OllamaProcess>());
        ::unsetenv("ORVEN_STANDIN_ENGINE_MODE");
        ::setenv("ORVEN_STANDIN_ENGINE_RECORD", (data / "standin_record.json").c_str(), 1);
    }

    void TearDown() override
    {
        // Leave no engine behind: the held child, and whatever a test spawned.
        if (auto& slot = *engine().child.lock(); slot) {
            (void)slot->kill(SIGKILL);
            (void)slot->wait();
        }
        for (pid_t pid : spawned)
            ::kill(pid, SIGKILL);
    }

    OllamaProcess& engine() { return app->state<OllamaProcess>(); }

    // Lines appended to the shell log since the test began.
    std::vector<std::string> new_log_lines()
    {
        std::vector<std::string> lines;
        std::istringstream in(read_text(data / "shell.log").substr(log_offset));
        std::string line;
        while (std::getline(in, line)) {
            auto close = line.find("] ");
            lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        return lines;
    }

    // Copies the stand-in into the engine folder (or a subfolder of it). The
    // copy is made beside the folder and renamed into place, as an install
    // does: a start that runs meanwhile must never find a file still being
    // written, which the system refuses to run ("Text file busy").
    fs::path install_engine(const fs::path& relative = "orven-engine")
    {
        auto target = data / "ollama" / relative;
        fs::create_directories(target.parent_path());
        auto staged = data / "engine-staging";
        fs::copy_file(standin_engine, staged, fs::copy_options::overwrite_existing);
        fs::rename(staged, target);
        return target;
    }

    void set_private_port(std::uint16_t port) { write_text(data / "ollama_private_port", std::to_string(port)); }

    // What the stand-in recorded about its start.
    nlohmann::json standin_record(std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        auto path = data / "standin_record.json";
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return nlohmann::json::parse(read_text(path), nullptr, false);
    }

    fs::path data;
    size_t log_offset = 0;
    std::shared_ptr<orven::test::FakeApp> app;
    std::vector<pid_t> spawned;
};

// A loopback port that nothing listens on right now.
inline std::uint16_t free_port()
{
    for (std::uint16_t port = 20000 + (::getpid() % 20000);; ++port) {
        if (port < 1025)
            port = 20000;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok && port != 11434)
            return port;
    }
}

} // namespace orven::engine::test
