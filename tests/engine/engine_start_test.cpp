#include "engine/engine_records.h"
#include "engine/engine_start.h"
#include "engine_world.h"
#include "os/process.h"
#include "os/process_table.h"
#include "os/tcp.h"

#include <fcntl.h>

using namespace orven;
using namespace orven::engine;
using namespace orven::engine::test;
using namespace std::chrono_literals;

namespace {

// Short waits; the real ones are seconds long.
const StartTimings quick { .discovery = 600ms, .discovery_pause = 50ms, .probe_timeout = 150ms, .start_wait = 1500ms, .start_pause = 100ms };

// Refusals such as not_installed are successful results whose JSON says success false; a failed
// Result is a different thing. It is reported here and turned into a null value, so the caller's
// comparison fails without reading a missing string.
nlohmann::json answer_of(const Result<std::string>& r)
{
    EXPECT_TRUE(r) << r.error().message;
    return r ? nlohmann::json::parse(*r) : nlohmann::json();
}

} // namespace

class EngineStart : public EngineWorld { };

TEST_F(EngineStart, PolicyOffRunsTheProfileProgramAtOnce)
{
    auto folder = fs::path(root) / "user-engines";
    fs::create_directories(folder);
    fs::copy_file(standin_engine, folder / "ollama", fs::copy_options::overwrite_existing);
    write_text(data / "hardware_profile.json", nlohmann::json { { "ollama_bin", (folder / "ollama").string() } }.dump());

    auto r = start_ollama(*app, 3, false, 0, quick);
    ASSERT_TRUE(r);
    // The lock is held for this statement alone and the pid is copied out, so later calls can take
    // the lock again.
    pid_t pid = (*engine().child.lock())->pid();
    EXPECT_EQ(*r, "{\"success\":true,\"pid\":" + std::to_string(pid) + "}");
    // A successful start clears the flag, so the stop at quit has work to do again.
    EXPECT_FALSE(*engine().stop_done.lock());

    auto seen = standin_record();
    EXPECT_EQ(seen["args"], nlohmann::json::array({ (folder / "ollama").string(), "serve" }));
    // A program given with a path runs in its own folder, unlike the bare name in the next test.
    EXPECT_EQ(seen["cwd"], folder.string());
    EXPECT_EQ(seen["env"]["OLLAMA_NUM_THREADS"], "3");
    EXPECT_EQ(seen["env"]["XDG_DATA_HOME"], root.string()) << "the shell's environment is inherited";
    EXPECT_FALSE(seen["env"].contains("OLLAMA_MODELS"));
    // Without a private port no spawn record is written, so no later run will take the user's
    // engine for a private one.
    EXPECT_FALSE(fs::exists(data / "ollama_private_spawn"));
    // Both output streams land in the engine log.
    std::string log;
    // The child writes its output in its own time, so the file is read again until both lines are
    // there. The last text read is kept for the failure message.
    EXPECT_TRUE(eventually([&] {
        log = read_text(data / "ollama_engine.log");
        return log.find("engine started") != std::string::npos && log.find("engine log line on stderr") != std::string::npos;
    })) << log;
}

TEST_F(EngineStart, PolicyOffRunsTheUsersEngineFromThePath)
{
    auto folder = fs::path(root) / "user-path";
    fs::create_directories(folder);
    fs::copy_file(standin_engine, folder / "ollama", fs::copy_options::overwrite_existing);
    // Copied into a string because setenv may invalidate the pointer from getenv. The old value is
    // put back right after the start, before an assertion can leave the test early.
    std::string path = ::getenv("PATH");
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
    auto r = start_ollama(*app, 1, false, 0, quick);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(*r)["success"], true);
    auto seen = standin_record();
    // The first argument stays the bare name; the search path finds the file but does not rewrite
    // the argument.
    EXPECT_EQ(seen["args"], nlohmann::json::array({ "ollama", "serve" }));
    EXPECT_EQ(seen["cwd"], fs::current_path().string()) << "a bare name runs in the shell's own folder";
}

TEST_F(EngineStart, NotInstalledAnswers)
{
    // Policy off and no engine anywhere on the search path.
    std::string path = ::getenv("PATH");
    ::setenv("PATH", (fs::path(root) / "empty-path").c_str(), 1);
    auto off = start_ollama(*app, 1, false, 0, quick);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(answer_of(off), nlohmann::json::parse(R"({"success":false,"status":"not_installed"})"));

    // Policy on, no engine in the engine folder and nothing on the port.
    set_private_port(free_port());
    auto on = start_ollama(*app, 1, false, 0, quick);
    EXPECT_EQ(*on, R"({"success":false,"status":"not_installed"})");
    // The exact list shows two things: the start without a policy logged nothing, and the private
    // one gave up although the search path had been restored by then.
    EXPECT_EQ(new_log_lines(), std::vector<std::string> { "start_ollama: private engine not in orven_data yet; not spawning a PATH Ollama (#4853)" });
    EXPECT_FALSE(*engine().child.lock());
}

TEST_F(EngineStart, PrivateEngineFoundLateStartsAndListens)
{
    auto port = free_port();
    set_private_port(port);
    ::setenv("ORVEN_STANDIN_ENGINE_MODE", "listen:100", 1);
    // Installs the engine while start_ollama is already searching. The search is widened to 3 s
    // because the 600 ms of the quick timings would leave little room after the 200 ms delay.
    std::thread late([&] {
        std::this_thread::sleep_for(200ms);
        install_engine("v2/orven-engine");
    });
    auto timings = quick;
    timings.discovery = 3s;
    auto r = start_ollama(*app, 2, true, 0, timings);
    // Joined before the first assertion that can return, since destroying a thread that is still
    // joinable ends the whole program.
    late.join();
    ASSERT_TRUE(r) << r.error().message;
    pid_t pid = (*engine().child.lock())->pid();
    EXPECT_EQ(*r, "{\"success\":true,\"pid\":" + std::to_string(pid) + "}");
    EXPECT_TRUE(os::connect_loopback(port, 500ms)) << "the answer came once the engine listened";

    auto seen = standin_record();
    // The working folder is the one that holds the program, here the v2 subfolder, and not the
    // engine folder above it.
    EXPECT_EQ(seen["cwd"], (data / "ollama" / "v2").string());
    EXPECT_EQ(seen["env"]["OLLAMA_HOST"], "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(seen["env"]["HOME"], (data / "ollama_home").string());
    EXPECT_EQ(seen["env"]["OLLAMA_NUM_GPU"], "999");
    EXPECT_TRUE(fs::is_directory(data / "ollama_home"));
    auto record = nlohmann::json::parse(read_text(data / "ollama_private_spawn"));
    EXPECT_EQ(record["pid"], pid);
    EXPECT_EQ(record["port"], port);

    // A second start finds the port held by our own child.
    auto again = start_ollama(*app, 2, true, 0, quick);
    // The answer carries the pid of the first start, so no second engine has taken its place.
    EXPECT_EQ(*again, "{\"success\":true,\"pid\":" + std::to_string(pid) + ",\"status\":\"already_running\"}");
}

TEST_F(EngineStart, EngineThatExitsDuringTheStartWait)
{
    set_private_port(free_port());
    install_engine();
    ::setenv("ORVEN_STANDIN_ENGINE_MODE", "exit:1", 1);
    auto r = start_ollama(*app, 1, false, 0, quick);
    // The start wait notices the exit and passes on the exit code, and the child is dropped so
    // that a later start does not take it for a running engine.
    EXPECT_EQ(*r, R"({"success":false,"status":"exited","code":1})");
    EXPECT_FALSE(*engine().child.lock());
}

TEST_F(EngineStart, SilentEngineIsStartingOnTheNextCall)
{
    set_private_port(free_port());
    install_engine();
    auto first = start_ollama(*app, 1, false, 0, quick);
    pid_t pid = (*engine().child.lock())->pid();
    // Silence is not a failure: after the 1500 ms wait the process is still alive, so the answer
    // is the same as for an engine that listens.
    EXPECT_EQ(*first, "{\"success\":true,\"pid\":" + std::to_string(pid) + "}") << "the start wait ends without a listener";
    auto second = start_ollama(*app, 1, false, 0, quick);
    EXPECT_EQ(*second, "{\"success\":true,\"pid\":" + std::to_string(pid) + ",\"status\":\"starting\"}");
    auto lines = new_log_lines();
    // Guards the call to back(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ORVEN] start_ollama: serve pid " + std::to_string(pid) + " is still binding port "
        + read_text(data / "ollama_private_port") + "; not spawning a second (#5092)");
}

TEST_F(EngineStart, PortHeldBySomeoneElse)
{
    int fds[2];
    // The close-on-exec flag keeps the pipe ends from leaking into children. Together with closing
    // the parent's write end below, this lets the read loop see the end of the pipe if the
    // listener dies before printing its port.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    auto listener = os::Process::spawn({ .executable = os_test_child, .arguments = { "listen4" }, .standard_output = os::Stdio::to_fd(fds[1]) });
    ::close(fds[1]);
    ASSERT_TRUE(listener);
    spawned.push_back(listener->pid());
    std::string line;
    char c;
    // Reads one byte at a time up to the line end. The line is the port number, and its arrival is
    // the sign that the port can be used in the checks below.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fds[0]);
    set_private_port(std::uint16_t(std::stoi(line)));

    // Without an engine the discovery sees the port answer; with one the bind
    // test fails. Neither is ours.
    EXPECT_EQ(*start_ollama(*app, 1, false, 0, quick), R"({"success":false,"status":"port_in_use"})");
    install_engine();
    EXPECT_EQ(*start_ollama(*app, 1, false, 0, quick), R"({"success":false,"status":"port_in_use"})");
    EXPECT_FALSE(*engine().child.lock());
}

TEST_F(EngineStart, PortHeldByTheRecordedEngine)
{
    // An engine of an earlier run that the spawn record names holds the
    // port: it is found both while the engine folder is still empty (the
    // discovery's probe) and once it holds an engine (the bind test), and
    // nothing is spawned.
    auto port = free_port();
    set_private_port(port);
    // Lies outside the engine folder, so that folder is still empty at the first start. The record
    // is enough to recognise the engine, wherever its program lies.
    auto exe = fs::path(root) / "earlier-run" / "orven-engine";
    fs::create_directories(exe.parent_path());
    fs::copy_file(standin_engine, exe, fs::copy_options::overwrite_existing);
    auto env = os::current_environment();
    env["ORVEN_STANDIN_ENGINE_MODE"] = "listen:0";
    env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(port);
    auto earlier = os::Process::spawn({ .executable = exe, .arguments = { "serve" }, .environment = env });
    ASSERT_TRUE(earlier);
    spawned.push_back(earlier->pid());
    auto info = os::process_info(earlier->pid());
    ASSERT_TRUE(info);
    // The start time comes from the process table, so the record agrees with the live process and
    // its pid is not taken for a reused one.
    write_text(data / "ollama_private_spawn", spawn_record_text(earlier->pid(), port, double(info->start_time)));
    // Without this wait the first start could find the port still free and answer as if nothing
    // were running.
    ASSERT_TRUE(eventually([&] { return bool(os::connect_loopback(port, 100ms)); }));

    auto running = "{\"success\":true,\"pid\":" + std::to_string(earlier->pid()) + ",\"status\":\"already_running\"}";
    EXPECT_EQ(*start_ollama(*app, 1, false, 0, quick), running) << "engine folder empty";
    install_engine();
    EXPECT_EQ(*start_ollama(*app, 1, false, 0, quick), running) << "engine folder filled";
    // The earlier engine is reported but not adopted as a held child.
    EXPECT_FALSE(*engine().child.lock());
}
