/*
 * Checks the file-holder query against real processes: a child that maps one file, the test itself
 * holding a second open, and a third file nobody touches. A query goes through a fixed sequence:
 * start a session, register the paths, ask for the list, end the session.
 */
#include "os/file_holders.h"
#include "support/processes.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace orven::os;
using namespace orven::test;

namespace {
const std::string child_exe = OS_TEST_CHILD;
}

TEST(FileHolders, FindsOpenAndMappedFilesButNotOthers)
{
    TempDir dir;
    std::string lib = dir.path().string() + "/libprobe.so", data = dir.path().string() + "/data.bin", idle = dir.path().string() + "/idle.bin";
    for (auto& f : { lib, data, idle })
        std::ofstream(f) << std::string(4096, 'x');

    ReportingChild mapper(child_exe, { "map", lib });
    // The child prints this only after mapping the file and closing its descriptor, so from here
    // on the mapping alone makes it a holder.
    ASSERT_EQ(mapper.first_line, "mapped");
    // The test itself holds the data file open.
    int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    auto query = make_file_holder_query();
    ASSERT_EQ(query->start_session(), 0);
    ASSERT_EQ(query->register_resources({ lib, data, idle }), 0);
    std::size_t needed = 0;
    std::vector<FileHolder> holders;
    // With room for 0 entries the call must fill nothing and put 2 in needed; that 2 is then
    // passed as the room for the second call.
    EXPECT_EQ(query->get_list(0, needed, holders), FileHolderQuery::more_data);
    EXPECT_EQ(needed, 2u);
    EXPECT_TRUE(holders.empty());
    ASSERT_EQ(query->get_list(needed, needed, holders), 0);
    std::vector<FileHolder> expected { { ::getpid(), "os_file_holders_test" }, { mapper.process->pid(), "os_test_child" } };
    // The list comes back in ascending pid order, and either process may have the lower number
    // because pids wrap around.
    if (expected[0].pid > expected[1].pid)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(holders, expected);
    EXPECT_EQ(query->end_session(), 0);
    ::close(fd);

    EXPECT_TRUE(file_holders({ idle }).empty());
    EXPECT_EQ(file_holders({ data }), std::vector<FileHolder> {});
}

TEST(FileHolders, RegisteringAMissingFileFails)
{
    TempDir dir;
    auto query = make_file_holder_query();
    ASSERT_EQ(query->start_session(), 0);
    EXPECT_EQ(query->register_resources({ dir.path().string() + "/absent" }), ENOENT);
    EXPECT_EQ(query->end_session(), 0);
}
