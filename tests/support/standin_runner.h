#pragma once
// Runs the stand-in backend (tests/standins) for one test: a private data
// directory (XDG_DATA_HOME), the port the shell's client uses, a script and a
// journal of the requests it saw.

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime.h"
#include "lifecycle/backend_client.h"
#include "lifecycle/backend_requests.h"
#include "os/process.h"
#include "ports.h"
#include "temp_dir.h"

namespace orven::test {

namespace fs = std::filesystem;
using nlohmann::json;

// A loopback port that was free a moment ago; the same for the whole test
// process, because the client reads its port once.
inline std::uint16_t test_port()
{
    static std::uint16_t port = [] {
        auto p = free_port();
        set_backend_port_for_tests(p);
        return p;
    }();
    return port;
}

// A fresh XDG_DATA_HOME for the test process; the shell's data directory
// lies inside it.
struct DataHome {
    TempDir dir { "orven-home" };
    fs::path root = dir.path();
    DataHome() { ::setenv("XDG_DATA_HOME", root.c_str(), 1); }
    fs::path data_dir() const { return root / "com.orven.app" / "orven_data"; }
};

class Backend {
public:
    // Starts the stand-in with the script and waits until it answers.
    Backend(const DataHome& home, json script)
        : m_script_path(home.root / ("standin-script-" + std::to_string(++counter()) + ".json"))
        , m_journal_path(home.root / ("standin-journal-" + std::to_string(counter()) + ".jsonl"))
    {
        script["journal"] = m_journal_path.string();
        std::ofstream(m_script_path) << script.dump();
        auto env = os::current_environment();
        env["ORVEN_SIDECAR_PORT"] = std::to_string(test_port());
        env["ORVEN_STANDIN_SCRIPT"] = m_script_path.string();
        auto spawned = os::Process::spawn({ .executable = ORVEN_STANDIN_BACKEND, .environment = env,
            .standard_output = os::Stdio::null(), .standard_error = os::Stdio::inherit(), .die_with_parent = true });
        if (spawned)
            process = std::move(*spawned);
        auto thread = PlainThread::current();
        for (int i = 0; i < 100 && !backend_answers(thread); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Backend()
    {
        if (process)
            (void)process->kill(SIGKILL), (void)process->wait();
    }

    // Every journal entry so far.
    std::vector<json> journal() const
    {
        std::vector<json> entries;
        std::ifstream in(m_journal_path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                entries.push_back(json::parse(line, nullptr, false));
        return entries;
    }
    // How many requests of this method and path the stand-in received.
    int requests(std::string_view method, std::string_view path) const
    {
        int n = 0;
        for (const auto& e : journal())
            if (e.value("event", "") == "request" && e.value("method", "") == method && e.value("path", "") == path)
                ++n;
        return n;
    }

    std::optional<os::Process> process;   // moved out by tests that hand it to the shell

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    fs::path m_script_path;
    fs::path m_journal_path;
};

} // namespace orven::test
