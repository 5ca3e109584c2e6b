/*
 * Launches a scriptable child through spawn_backend and ensure_backend and compares what the child
 * reports about itself with what the shell set up. The child runs on its own clock, so a test
 * waits with eventually for a journal entry before it indexes into the journal. Scripts, folders
 * and an outside backend have to be in place before the call under test, because the launch looks
 * at them then. The last test needs no process: it feeds made-up port owners to the functions that
 * judge and describe them.
 */
#include "support/supervision_world.h"

#include "lifecycle/backend_spawn.h"
#include "lifecycle/port_owner.h"

using namespace orven;
using namespace orven::test;

namespace {

class Spawn : public SupervisionWorld {};

TEST_F(Spawn, ChildSeesItsEnvironmentFolderAndOnlyStandardStreams)
{
    auto data = resolve_data_dir();
    // The model folder and the engine file are optional parts of an installation. They must exist
    // before the spawn, since their variables are set just when the parts are found; the next test
    // leaves them out.
    fs::create_directories(m_tree / "models" / "st");
    fs::create_directories(data / "ollama" / "v1");
    std::ofstream(data / "ollama" / "v1" / "orven-engine") << "#!/bin/sh\n";
    write_script({ { "boot_lines", { "[boot] hello" } } });

    auto child = spawn_backend(*m_app);
    ASSERT_TRUE(child) << child.error().message;
    // Wait first: at(0) below throws while the journal is still empty.
    ASSERT_TRUE(eventually([&] { return !journal("listening").empty(); }));
    EXPECT_TRUE(logged("[ORVEN] spawned backend sidecar pid=" + std::to_string(child->pid()) + "\n"));

    auto start = journal("start").at(0);
    auto env = start["env"];
    EXPECT_EQ(env["ORVEN_SIDECAR_PORT"], std::to_string(m_port));
    EXPECT_EQ(env["SENTENCE_TRANSFORMERS_HOME"], (m_tree / "models" / "st").string());
    EXPECT_EQ(env["HF_HUB_OFFLINE"], "1");
    EXPECT_EQ(env["ORVEN_BUNDLED_OLLAMA"], (data / "ollama" / "v1" / "orven-engine").string());
    EXPECT_EQ(env["ORVEN_STOCK_OLLAMA_DIR"], (data / "ollama").string());
    EXPECT_EQ(env["ORVEN_LIBPACK_DIR"], (data / "py_libs").string());
    // spawn_backend runs inside the test process, so the test's own pid is the shell pid the child
    // must see.
    EXPECT_EQ(env["ORVEN_SHELL_PID"], std::to_string(::getpid()));
    EXPECT_EQ(env["ORVEN_STANDIN_SCRIPT"], m_script.string()) << "the shell's own environment is inherited";
    EXPECT_EQ(start["cwd"], data.parent_path().string());
    // An exact match, so a descriptor leaked from the shell, say 5, would show up as a fourth
    // entry and fail here.
    EXPECT_EQ(start["fds"], json::array({ 0, 1, 2 }));
    // The child's output reaches the file at no fixed moment after it listens, hence the polling.
    EXPECT_TRUE(eventually([&] { return slurp(data / "backend.log").find("[boot] hello\n") != std::string::npos; }));
}

TEST_F(Spawn, OptionalPiecesMissingLeaveTheirVariablesUnset)
{
    auto data = resolve_data_dir();
    fs::create_directories(data / "ollama" / "a" / "b");
    // A file two folders below ollama does not count as a bundled engine; the one accepted in the
    // test above sits one folder down.
    std::ofstream(data / "ollama" / "a" / "b" / "ollama") << "";
    auto child = spawn_backend(*m_app);
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return !journal("start").empty(); }));
    auto env = journal("start").at(0)["env"];
    EXPECT_FALSE(env.contains("SENTENCE_TRANSFORMERS_HOME"));
    EXPECT_FALSE(env.contains("HF_HUB_OFFLINE"));
    EXPECT_FALSE(env.contains("ORVEN_BUNDLED_OLLAMA"));
}

TEST_F(Spawn, EachSpawnKeepsOneOlderLog)
{
    // Each start takes its own entry of runs, so the text in a log file tells which run wrote it.
    write_script({ { "runs", { { { "boot_lines", { "run one" } } }, { { "boot_lines", { "run two" } } }, { { "boot_lines", { "run three" } } } } } });
    auto data = resolve_data_dir();
    for (int run = 1; run <= 3; ++run) {
        auto child = spawn_backend(*m_app);
        ASSERT_TRUE(child);
        // Journal entries add up over the runs: the second pass waits for two listening entries,
        // the third for three.
        ASSERT_TRUE(eventually([&] { return journal("listening").size() == static_cast<std::size_t>(run); }));
        // Killed and then reaped before the next pass, so the next child finds the port free and
        // the old one no longer writes to the log.
        child->kill();
        (void)child->wait();
    }
    // Each spawn moves the current log over the previous one. After three runs the third is
    // current, the second is kept and the first is gone. Just the beginning is compared, as a
    // child may write more after its boot line.
    EXPECT_EQ(slurp(data / "backend.prev.log").substr(0, 8), "run two\n");
    EXPECT_EQ(slurp(data / "backend.log").substr(0, 10), "run three\n");
}

TEST_F(Spawn, NoBundledBackend)
{
    fs::remove(m_tree / "backend" / "orven-backend");
    auto child = spawn_backend(*m_app);
    ASSERT_FALSE(child);
    std::string text = "no bundled backend at " + (m_tree / "backend" / "orven-backend").string() + " (dev? run uvicorn manually)";
    EXPECT_EQ(child.error().message, text);
    EXPECT_TRUE(logged("[ORVEN] " + text + "\n"));
    // An empty journal shows that the launch stopped before a process was started.
    EXPECT_TRUE(journal().empty());
}

TEST_F(Spawn, EnsureAdoptsAHealthyBackendAndLeavesItsLogAlone)
{
    // A spawn would move this log aside, so finding the same text at the end proves that adopting
    // goes without one.
    std::ofstream(resolve_data_dir() / "backend.log") << "theirs\n";
    pid_t outside = start_outside_backend(json::object());
    auto child = ensure_backend(m_app, PlainThread::current());
    // No child is handed back for an adopted backend: the caller does not own that process.
    EXPECT_FALSE(child);
    EXPECT_TRUE(logged("[ORVEN] backend already healthy on :" + std::to_string(m_port) + " \u2014 reusing it (owner: pid="
        + std::to_string(outside) + " name=orven-backend)\n"))
        << shell_log();
    EXPECT_EQ(slurp(resolve_data_dir() / "backend.log"), "theirs\n");
    // The adopted-backend watch hands over the shell's pid.
    EXPECT_TRUE(eventually([&] { return !requests("POST", "/system/shell-pid").empty(); }));
}

TEST_F(Spawn, EnsureSpawnsWhenNothingAnswers)
{
    auto child = ensure_backend(m_app, PlainThread::current());
    ASSERT_TRUE(child);
    EXPECT_TRUE(eventually([&] { return listening(); }));
    EXPECT_EQ(journal("start").at(0)["pid"], child->pid());
}

TEST(PortOwnerTexts, ForeignOrEarlierCopy)
{
    struct Case {
        std::optional<PortOwner> owner;
        bool foreign;
        // Compared as a prefix, because the message goes on with advice after the part that names
        // the owner.
        const char* text_start;
    };
    // An owner is foreign just when it has a known name that differs from the backend's. The match
    // ignores case and an .exe ending. An owner that could not be named is worded as another
    // program but is not treated as foreign, and neither is a missing owner.
    const Case cases[] = {
        { std::nullopt, false, "ORVEN could not start because another program is already using port 8000, ORVEN's own connection port.\n\n" },
        { PortOwner { 7, "orven-backend" }, false, "ORVEN could not start because an earlier copy of ORVEN is already running and using port 8000 (orven-backend, pid 7).\n\nQuit that copy fully" },
        { PortOwner { 7, "ORVEN-BACKEND.EXE" }, false, "ORVEN could not start because an earlier copy of ORVEN" },
        { PortOwner { 7, "sshd" }, true, "ORVEN could not start because another program (sshd, pid 7) is already using port 8000, ORVEN's own connection port.\n\nThis is often a VPN client" },
        { PortOwner { 7, unnamed_owner }, false, "ORVEN could not start because another program (<pid exited before it could be named>, pid 7)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(owner_is_foreign(c.owner, std::nullopt), c.foreign) << (c.owner ? c.owner->name : "none");
        EXPECT_TRUE(port_in_use_message(8000, c.owner).starts_with(c.text_start)) << port_in_use_message(8000, c.owner);
    }
    // The second argument is a pid that belongs to us. By name sshd would be foreign, as in the
    // table, but pid 7 equals 7 and that settles it.
    EXPECT_FALSE(owner_is_foreign(PortOwner { 7, "sshd" }, 7u));
    EXPECT_EQ(describe_port_owner(PortOwner { 7, "sshd" }, "x"), "pid=7 name=sshd");
    EXPECT_EQ(describe_port_owner(std::nullopt, "could not be determined"), "could not be determined");
}

} // namespace
