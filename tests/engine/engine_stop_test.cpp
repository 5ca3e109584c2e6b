/*
 * Checks which engines are ended when the shell quits and which must survive. The literal tests
 * cover the text for a failed kill and the checks a spawn record has to pass. The others call
 * stop_private_engine_at_quit with real processes, which it finds in three ways: the held child,
 * the spawn record, and a scan for serving programs under the engine folder. The stop_done flag
 * limits this work to once per start, and a new start clears it.
 */
#include "engine/engine_records.h"
#include "engine/engine_start.h"
#include "engine/engine_stop.h"
#include "engine_world.h"
#include "os/process.h"
#include "os/process_table.h"

using namespace orven;
using namespace orven::engine;
using namespace orven::engine::test;
using namespace std::chrono_literals;

TEST(EngineStopTexts, ExitStatusText)
{
    // Zero means success and gives no text, whatever was printed. Otherwise the output is trimmed
    // and follows a colon, which is left out when there is no output.
    EXPECT_EQ(exit_status_text(0, "anything"), std::nullopt);
    EXPECT_EQ(exit_status_text(-1, ""), "exit code -1");
    EXPECT_EQ(exit_status_text(128, "  process 7 not found\n"), "exit code 128: process 7 not found");
}

TEST(EngineStopTexts, RecordChecksInOrder)
{
    const fs::path engine_dir = "/data/ollama";
    auto process = [](pid_t pid, const char* name, std::int64_t start, std::optional<fs::path> exe) {
        os::ProcessInfo p;
        p.pid = pid;
        p.name = name;
        p.start_time = start;
        p.exe = exe;
        return p;
    };
    // /proc/self/exe resolves, so a real path stands in for a readable exe.
    auto self_exe = fs::canonical("/proc/self/exe");
    // One process per reason: 50 is sound, 51 has a foreign name and 52 has no readable exe. Pid
    // 53 is left out on purpose, so a record that names it points at nothing alive.
    std::vector<os::ProcessInfo> snapshot {
        process(50, "ollama", 1000, self_exe),
        process(51, "python3", 1000, self_exe),
        process(52, "ollama", 1000, std::nullopt),
    };
    struct Case {
        std::string record;
        std::optional<std::uint16_t> port;
        std::optional<std::string> refusal;
        std::uint32_t pid;
        // The test program does not lie in this folder, so pid 50 fails the last check by default.
        // The final row passes the program's real folder instead and is accepted.
        fs::path dir = "/data/ollama";
    } cases[] = {
        { "nope", 20000, "record is not JSON", 0 },
        { R"({"port":20000})", 20000, "record has no pid", 0 },
        { R"({"pid":1,"created":1000,"port":20000})", 20000, "record names pid 0/1 or this process", 1 },
        { R"({"pid":99,"created":1000,"port":20000})", 20000, "record names pid 0/1 or this process", 99 },
        { R"({"pid":50,"created":1000,"port":20000})", std::nullopt, "private-Ollama policy is off (no ollama_private_port)", 50 },
        { R"({"pid":50,"created":1000,"port":20001})", 20000, "record port is not this instance's private port", 50 },
        { R"({"pid":50,"created":null,"port":20000})", 20000, "record has no create time", 50 },
        { R"({"pid":53,"created":1000,"port":20000})", 20000, "recorded pid is not a live process", 53 },
        { R"({"pid":51,"created":1000,"port":20000})", 20000, "recorded pid is not an Ollama-family process (pid reused)", 51 },
        { R"({"pid":50,"created":1002.5,"port":20000})", 20000, "recorded create time does not match the live process (pid reused)", 50 },
        { R"({"pid":52,"created":1000,"port":20000})", 20000, "recorded pid's exe path is unreadable", 52 },
        { R"({"pid":50,"created":1000,"port":20000})", 20000, "recorded pid's exe is not under the private engine dir", 50 },
        { R"({"pid":50,"created":1001.9,"port":20000})", 20000, std::nullopt, 50, self_exe.parent_path() },
    };
    // Here 99 plays the part of this process's own pid. It is not in the snapshot either, yet the
    // row expects the own-pid refusal, which fixes the order of the two checks. A record without a
    // create time is refused, although spawn_record_matches accepts one: ending a process needs
    // firmer proof than reporting it. The time limit is the same, so 1001.9 passes against 1000
    // and 1002.5 does not.
    for (auto& c : cases) {
        auto check = check_spawn_record(c.record, 99, c.port, snapshot, c.dir);
        EXPECT_EQ(check.refusal, c.refusal) << c.record;
        // The pid is handed back with a refusal too, as soon as it could be read, and is 0 before
        // that.
        EXPECT_EQ(check.pid, c.pid) << c.record;
    }
}

class EngineStop : public EngineWorld { };

TEST_F(EngineStop, NothingToStopLogsWhyOnce)
{
    // The quit worker and the exit event may call at the same moment: the
    // second waits for the first and then finds the work done.
    std::thread other([&] { stop_private_engine_at_quit(*app); });
    stop_private_engine_at_quit(*app);
    other.join();
    // Three lines from two calls show that one of them did the work and the other added nothing.
    EXPECT_EQ(new_log_lines(), (std::vector<std::string> {
        "[ORVEN] quit: no Ollama spawn record to act on (No such file or directory (os error 2)) (#4935)",
        "[ORVEN] quit: private-Ollama policy is off, not scanning for a private engine (#4935)",
        "[ORVEN] quit: no private Ollama engine to stop (#4935)",
    }));
    stop_private_engine_at_quit(*app);
    // The count covers the whole test and not just the lines since the last look, so it stays at
    // three.
    EXPECT_EQ(new_log_lines().size(), 3u) << "a second call does nothing";
}

TEST_F(EngineStop, HeldChildAndItsGrandchildAreEnded)
{
    write_text(data / "hardware_profile.json", nlohmann::json { { "ollama_bin", install_engine().string() } }.dump());
    ::setenv("ORVEN_STANDIN_ENGINE_MODE", "grandchild", 1);
    auto started = start_ollama(*app, 1, false, 0);
    ASSERT_TRUE(started);
    pid_t pid = (*engine().child.lock())->pid();
    pid_t grandchild = 0;
    // Waits up to two seconds, 100 times 20 ms, for the engine to print the pid of its own child.
    // The searched word and its space are 11 characters long, hence the offset.
    for (int i = 0; i < 100 && !grandchild; ++i) {
        auto log = read_text(data / "ollama_engine.log");
        if (auto at = log.find("grandchild "); at != std::string::npos)
            grandchild = std::stoi(log.substr(at + 11));
        else
            std::this_thread::sleep_for(20ms);
    }
    // A pid of 0 would not name a single process, so the test must not go on with it.
    ASSERT_GT(grandchild, 0);
    spawned.push_back(grandchild);

    stop_private_engine_at_quit(*app);
    EXPECT_TRUE(is_dead(pid));
    // The grandchild belongs to the engine and not to this process, so its end may show a little
    // later and is waited for.
    EXPECT_TRUE(wait_dead(grandchild));
    EXPECT_FALSE(*engine().child.lock());
    EXPECT_TRUE(*engine().stop_done.lock());

    // A new start arms the stop again.
    ::setenv("ORVEN_STANDIN_ENGINE_MODE", "hang", 1);
    ASSERT_TRUE(start_ollama(*app, 1, false, 0));
    pid_t next = (*engine().child.lock())->pid();
    // With the flag left set, the stop below would return at once and the second engine would
    // outlive the shell.
    EXPECT_FALSE(*engine().stop_done.lock());
    stop_private_engine_at_quit(*app);
    EXPECT_TRUE(is_dead(next));
}

// pid reuse on demand: the next fork gets `pid` when nothing else forks in
// between, which a few attempts make likely. Needs the right to set the last
// pid of the namespace.
std::optional<os::Process> spawn_with_pid(pid_t pid, const os::SpawnOptions& options)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        {
            // Linux hands out the number after the one written here, so pid - 1 goes in. The flush
            // forces the write, so a missing right shows in the stream's state, and the block
            // closes the file before the fork.
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            if (!(last << pid - 1 << std::flush))
                return std::nullopt;
        }
        auto child = os::Process::spawn(options);
        if (!child)
            return std::nullopt;
        // Another process may have taken the number in between. Such a child is killed and reaped,
        // and the next attempt starts over.
        if (child->pid() == pid)
            return std::move(*child);
        (void)child->kill(SIGKILL);
        (void)child->wait();
    }
    return std::nullopt;
}

TEST_F(EngineStop, ReapedHeldChildsPidNamesSomeoneElse)
{
    auto ended = os::Process::spawn({ .executable = standin_engine, .arguments = { "serve" }, .environment = [] {
        auto env = os::current_environment();
        env["ORVEN_STANDIN_ENGINE_MODE"] = "exit:0";
        return env;
    }() });
    ASSERT_TRUE(ended);
    // Waiting reaps the child and frees its pid; until then the kernel would not give the number
    // to another process.
    ASSERT_TRUE(ended->wait());
    pid_t pid = ended->pid();
    // Makes the finished process the held child, as if the engine had ended by itself while the
    // shell still kept it. The pid was copied before, because the handle is moved away here.
    engine().child.lock()->emplace(std::move(*ended));

    auto stranger = spawn_with_pid(pid, { .executable = os_test_child, .arguments = { "sleep" } });
    if (!stranger)
        GTEST_SKIP() << "could not have pid " << pid << " handed out again";
    spawned.push_back(pid);

    stop_private_engine_at_quit(*app);
    EXPECT_FALSE(is_dead(pid)) << "the process that now has the pid was ended";
    auto lines = new_log_lines();
    ASSERT_FALSE(lines.empty());
    // The stop reports that the process was not found instead of signalling the bare number, which
    // by now belongs to the stranger.
    EXPECT_EQ(lines.front(), "[ORVEN] taskkill /T /F /PID " + std::to_string(pid) + " did not confirm the kill: exit code 128: process "
        + std::to_string(pid) + " not found (#3338)");
    // The handle is dropped even though the kill was not confirmed.
    EXPECT_FALSE(*engine().child.lock());
    (void)stranger->kill(SIGKILL);
    (void)stranger->wait();
}

TEST_F(EngineStop, RecordedAndServingPrivateEnginesEndedUsersEngineKept)
{
    set_private_port(20000);
    // Has the same file name as the user's engine below, so the name alone cannot tell them apart
    // and the folder has to.
    auto engine_exe = install_engine("v1/ollama");
    auto serve = [&](const fs::path& exe, const char* arg) {
        auto child = os::Process::spawn({ .executable = exe, .arguments = { arg }, .breakaway = true });
        EXPECT_TRUE(child);
        spawned.push_back(child->pid());
        return std::move(*child);
    };
    auto recorded = serve(engine_exe, "serve");
    auto unrecorded = serve(engine_exe, "serve");
    // Runs from the engine folder but without the serve argument, so the scan must leave it alone.
    auto not_serving = serve(engine_exe, "run");
    auto user_dir = fs::path(root) / "user";
    fs::create_directories(user_dir);
    fs::copy_file(standin_engine, user_dir / "ollama", fs::copy_options::overwrite_existing);
    auto users = serve(user_dir / "ollama", "serve");

    auto info = os::process_info(recorded.pid());
    ASSERT_TRUE(info);
    // Names one of the two serving engines; the other can be found only by the scan.
    write_text(data / "ollama_private_spawn", spawn_record_text(recorded.pid(), 20000, double(info->start_time)));
    stop_private_engine_at_quit(*app);

    EXPECT_TRUE(wait_dead(recorded.pid()));
    EXPECT_TRUE(wait_dead(unrecorded.pid()));
    EXPECT_FALSE(is_dead(not_serving.pid()));
    EXPECT_FALSE(is_dead(users.pid()));
    auto u = std::to_string(unrecorded.pid());
    // The scan runs before the first kill, so its line comes first; then the recorded engine is
    // ended, and after it the one that was found.
    EXPECT_EQ(new_log_lines(), (std::vector<std::string> {
        "[ORVEN] quit: found private engine serve pid " + u + " by its exe under the engine dir (record did not name it) (#4935)",
        "[ORVEN] quit: stopped the backend-spawned Ollama tree, pid " + std::to_string(recorded.pid()) + " (#4935)",
        "[ORVEN] quit: stopped the backend-spawned Ollama tree, pid " + u + " (#4935)",
    }));
    // Both are children of this process, so they have to be reaped here after they have ended.
    for (auto* p : { &recorded, &unrecorded })
        (void)p->wait();
}
