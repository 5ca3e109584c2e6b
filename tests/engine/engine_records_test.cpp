/*
 * Checks the spawn record, the small JSON text with pid, create time and port by which a later run
 * recognises an engine it did not start itself, along with the private port, the choice of engine
 * program and the engine's environment. Text parsing and matching are tested on literals. The file
 * tests then write records into the data folder and compare them with a real child process,
 * because a record counts only while the process table agrees with it.
 */
#include "engine/engine_env.h"
#include "engine/engine_records.h"
#include "engine_world.h"
#include "os/process.h"
#include "os/process_table.h"

using namespace orven;
using namespace orven::engine;
using namespace orven::engine::test;

// Surrounding white space and a leading plus are accepted, hexadecimal is not. Valid ports run
// from 1025 to 65535, with 11434 refused although it lies in that range. Values too large for a
// port give no port instead of wrapping round.
TEST(EngineRecords, PrivatePortText)
{
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        { " 20000 \n", 20000 }, { "+20000", 20000 }, { "1025", 1025 }, { "65535", 65535 },
        { "1024", std::nullopt }, { "11434", std::nullopt }, { "65536", std::nullopt }, { "0x4E20", std::nullopt },
        { "-5", std::nullopt }, { "", std::nullopt }, { "+", std::nullopt }, { "99999999999", std::nullopt },
    };
    for (auto& c : cases)
        EXPECT_EQ(parse_private_port(c.text), c.port) << "'" << c.text << "'";
}

TEST(EngineRecords, RecordTextAndFamilyNames)
{
    // The create time is written with three decimals, so .1254 becomes .125. An unknown time is
    // written as null and the key stays.
    EXPECT_EQ(spawn_record_text(4242, 20000, 1733990000.1254), R"({"pid":4242,"created":1733990000.125,"port":20000})");
    EXPECT_EQ(spawn_record_text(4242, 20000, std::nullopt), R"({"pid":4242,"created":null,"port":20000})");
    // Names are compared without regard to case and with or without .exe, but as a whole:
    // orven-engine2.exe below shares the beginning and is still refused.
    for (auto name : { "OLLAMA.EXE", "ollama app.exe", "Orven-Engine.exe", "orven-engine", "ollama" })
        EXPECT_TRUE(is_ollama_family(name)) << name;
    for (auto name : { "orven-engine2.exe", "engine.exe", "python3" })
        EXPECT_FALSE(is_ollama_family(name)) << name;
    // The folder does not count as being under itself, and the comparison goes by path components:
    // /d/ollama2 begins with the same characters as /d/ollama but is a different folder.
    EXPECT_FALSE(exe_under_engine_dir("/d/ollama", "/d/ollama"));
    EXPECT_TRUE(exe_under_engine_dir("/d/ollama/sub/ollama", "/d/ollama"));
    EXPECT_FALSE(exe_under_engine_dir("/d/ollama2/ollama", "/d/ollama"));
}

TEST(EngineRecords, RecordMatching)
{
    // The recorded create time may differ from this one by less than two seconds either way: 1.9
    // above or below matches, exactly 2.0 does not. A missing or null time is not held against the
    // record, while a wrong port, a foreign process name or a pid that is negative or fractional
    // is.
    const std::int64_t start = 1733990000;
    struct Case {
        std::string text;
        std::string name;
        bool matches;
    } cases[] = {
        { R"({"pid":7,"created":1733990001.9,"port":20000})", "ollama", true },
        { R"({"pid":7,"created":1733990002.0,"port":20000})", "ollama", false },
        { R"({"pid":7,"created":1733989998.1,"port":20000})", "ollama", true },
        { R"({"pid":7,"port":20000})", "ollama", true },
        { R"({"pid":7,"created":null,"port":20000})", "ollama", true },
        { R"({"pid":7,"created":1733990000,"port":20001})", "ollama", false },
        { R"({"pid":7,"created":1733990000,"port":20000})", "python3", false },
        { R"({"pid":-7,"created":1733990000,"port":20000})", "ollama", false },
        { R"({"pid":7.5,"created":1733990000,"port":20000})", "ollama", false },
        { R"(not json)", "ollama", false },
    };
    for (auto& c : cases) {
        auto [matches, pid] = spawn_record_matches(c.text, 20000, c.name, start);
        EXPECT_EQ(matches, c.matches) << c.text << " " << c.name;
        // The pid is compared for matching rows alone; what a refused record returns there is left
        // open.
        if (matches) {
            EXPECT_EQ(pid, 7u);
        }
    }
    // The low 32 bits of a larger pid.
    EXPECT_EQ(spawn_record_matches(R"({"pid":4294967303,"port":20000})", 20000, "ollama", start).second, 7u);
}

class EngineRecordFiles : public EngineWorld { };

TEST_F(EngineRecordFiles, LiveAndRecentlySpawnedEngines)
{
    auto engine_exe = install_engine();
    auto child = os::Process::spawn({ .executable = engine_exe, .arguments = { "serve" } });
    ASSERT_TRUE(child);
    spawned.push_back(child->pid());
    auto info = os::process_info(child->pid());
    ASSERT_TRUE(info);
    auto pid = std::uint32_t(child->pid());
    // Half a second stays within the two-second tolerance, so the record still matches the live
    // process. It is also exact both in a double and in three decimals, which keeps the 15.0 limit
    // below free of rounding.
    double created = double(info->start_time) + 0.5;

    write_spawn_record(data, pid, 20000, created);
    EXPECT_EQ(read_text(data / "ollama_private_spawn"), spawn_record_text(pid, 20000, created));
    EXPECT_EQ(live_serve_pid(data, 20000), pid);
    EXPECT_EQ(live_serve_pid(data, 20001), std::nullopt);
    struct Case {
        double age;
        bool recent;
    } ages[] = { { 0.0, true }, { 15.0, true }, { 15.001, false }, { -1.0, false } };
    // An engine counts as recently spawned up to and including 15 seconds after its create time. A
    // moment before the create time, here -1.0, does not count.
    for (auto& c : ages)
        EXPECT_EQ(recently_spawned_serve_pid(data, 20000, created + c.age).has_value(), c.recent) << c.age;

    // A different new engine is not recorded while this one runs; the same one is.
    write_spawn_record(data, pid + 100000, 20000, created);
    // The record must still name the running engine; overwriting it would lose the only note of a
    // process that is alive.
    EXPECT_EQ(read_text(data / "ollama_private_spawn"), spawn_record_text(pid, 20000, created));
    EXPECT_EQ(new_log_lines(), std::vector<std::string> { "[ORVEN] spawn record kept for live serve pid " + std::to_string(pid)
        + "; new pid " + std::to_string(pid + 100000) + " not recorded (#4935)" });
    write_spawn_record(data, pid, 20000, created + 1);
    EXPECT_EQ(read_text(data / "ollama_private_spawn"), spawn_record_text(pid, 20000, created + 1));

    // Without a create time the record still names the live engine, but not a recent spawn.
    write_text(data / "ollama_private_spawn", R"({"pid":)" + std::to_string(pid) + R"(,"port":20000})");
    EXPECT_EQ(live_serve_pid(data, 20000), pid);
    // The age cannot be worked out without a create time, so the stricter question gets no pid
    // although live_serve_pid accepts the same record.
    EXPECT_EQ(recently_spawned_serve_pid(data, 20000, created), std::nullopt);

    (void)child->kill(SIGKILL);
    (void)child->wait();
    // The record still names the pid and port, but the process has been killed and reaped, so the
    // process table no longer backs it.
    EXPECT_EQ(live_serve_pid(data, 20000), std::nullopt);
}

TEST_F(EngineRecordFiles, EngineProgramChoice)
{
    nlohmann::json bin_profile = { { "ollama_bin", "/opt/engines/ollama" } };
    nlohmann::json empty_bin = { { "ollama_bin", "" } };
    // Policy off.
    EXPECT_EQ(resolve_engine_program(data, std::nullopt).program, "ollama");
    EXPECT_EQ(resolve_engine_program(data, bin_profile).program, "/opt/engines/ollama");
    EXPECT_EQ(resolve_engine_program(data, empty_bin).program, "ollama");
    auto installed = install_engine("v1/orven-engine");
    EXPECT_EQ(resolve_engine_program(data, empty_bin).program, installed.string());
    EXPECT_EQ(resolve_engine_program(data, bin_profile).program, "/opt/engines/ollama");
    // Policy on: only the engine folder counts.
    set_private_port(20000);
    auto on = resolve_engine_program(data, bin_profile);
    EXPECT_EQ(on.program, installed.string());
    EXPECT_EQ(on.private_port, 20000);
    // Removing the engine folder leaves no program even though the profile names one. The port is
    // still reported, so a caller can tell this case from the policy being off.
    fs::remove_all(data / "ollama");
    on = resolve_engine_program(data, bin_profile);
    EXPECT_EQ(on.program, std::nullopt);
    EXPECT_EQ(on.private_port, 20000);
}

// Later layers win: the shell's variables and the defaults, then the profile's ollama_env, then
// the private policy. A profile name replaces a default whatever its case, so ollama_keep_alive
// removes OLLAMA_KEEP_ALIVE, and the number under N is dropped because it is not a string. A
// profile with an empty ollama_env suppresses both GPU variables, while having no profile lets
// them be set.
TEST(EngineEnvironment, RowsInOrder)
{
    using Env = os::Environment;
    auto profile = [](nlohmann::json env) { return nlohmann::json { { "ollama_env", env } }; };
    const fs::path data = "/data";
    struct Case {
        const char* what;
        Env shell;
        EngineEnvInputs in;
        // Names listed here must be present with exactly these values; other variables may exist
        // unnoticed unless absent names them.
        Env expected_subset;
        std::vector<std::string> absent;
    } cases[] = {
        { "plain", { { "PATH", "/bin" } }, { 4, false, 0, std::nullopt, std::nullopt, data },
            { { "PATH", "/bin" }, { "OLLAMA_NUM_THREADS", "4" }, { "OLLAMA_KEEP_ALIVE", "5m" }, { "OLLAMA_NUM_PARALLEL", "1" }, { "OLLAMA_NO_CLOUD", "1" } },
            { "OLLAMA_NUM_GPU", "OLLAMA_INTEL_GPU", "OLLAMA_HOST", "OLLAMA_MODELS" } },
        { "gpu count", {}, { 0, false, 2, std::nullopt, std::nullopt, data }, { { "OLLAMA_NUM_THREADS", "0" }, { "OLLAMA_NUM_GPU", "2" } }, { "OLLAMA_INTEL_GPU" } },
        { "intel wins", {}, { 0, true, 2, std::nullopt, std::nullopt, data }, { { "OLLAMA_NUM_GPU", "999" }, { "OLLAMA_INTEL_GPU", "1" } }, {} },
        { "empty profile env", {}, { 0, true, 2, profile(nlohmann::json::object()), std::nullopt, data }, {}, { "OLLAMA_NUM_GPU", "OLLAMA_INTEL_GPU" } },
        { "shell parallel kept", { { "OLLAMA_NUM_PARALLEL", "4" } }, { 1, false, 0, std::nullopt, std::nullopt, data }, { { "OLLAMA_NUM_PARALLEL", "4" } }, {} },
        { "profile overrides, any case", {}, { 1, false, 0, profile({ { "OLLAMA_NUM_THREADS", "9" }, { "ollama_keep_alive", "1m" }, { "OLLAMA_HOST", "0.0.0.0:1" }, { "N", 5 } }), std::nullopt, data },
            { { "OLLAMA_NUM_THREADS", "9" }, { "ollama_keep_alive", "1m" }, { "OLLAMA_HOST", "0.0.0.0:1" } }, { "OLLAMA_KEEP_ALIVE", "N" } },
        { "private policy wins", { { "HOME", "/home/u" } }, { 1, false, 0, profile({ { "OLLAMA_HOST", "0.0.0.0:1" }, { "ollama_no_cloud", "0" } }), 20000, data },
            { { "OLLAMA_HOST", "127.0.0.1:20000" }, { "OLLAMA_NO_CLOUD", "1" }, { "OLLAMA_MODELS", "/data/ollama_models" }, { "OLLAMA_NOPRUNE", "1" },
                { "USERPROFILE", "/data/ollama_home" }, { "HOME", "/data/ollama_home" } },
            { "ollama_no_cloud" } },
    };
    for (auto& c : cases) {
        auto env = engine_environment(c.shell, c.in);
        for (auto& [name, value] : c.expected_subset) {
            // Stops before the lookup below, so a missing name is reported as missing and not as a
            // wrong value.
            ASSERT_TRUE(env.contains(name)) << c.what << ": " << name;
            EXPECT_EQ(env[name], value) << c.what << ": " << name;
        }
        for (auto& name : c.absent)
            EXPECT_FALSE(env.contains(name)) << c.what << ": " << name;
    }
}
