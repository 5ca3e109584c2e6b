/*
 * Tests how a port is traced to the process listening on it, first with a fixed table in the
 * layout of /proc/net/tcp, then with real children, and checks the loopback connect and bind
 * helpers alongside. A child prints its port only after listen has succeeded, so reading
 * first_line both gives the number and shows that the listener is up.
 */
#include "os/port_listener.h"
#include "os/tcp.h"
#include "support/processes.h"

#include <gtest/gtest.h>

using namespace orven::os;
using namespace orven::test;
using namespace std::chrono_literals;

namespace {
const std::string child_exe = OS_TEST_CHILD;
}

TEST(PortListener, TableParsingKeepsOnlyListenersOnThePort)
{
    // Port 8000 is 1F40; 18000 is 4650. State 0A is LISTEN, 01 ESTABLISHED.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
        "   1: 00000000:4650 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
        "   2: 0100007F:1F40 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n"
        "   3: 00000000000000000000000000000000:1F40 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 444 1 0\n"
        "   4: 0100007F:1F40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 0 1 0\n";
    // Rows 0 and 3 match, the latter with a 32-digit IPv6 address. Row 2 has the port but is an
    // established connection, and row 4 has inode 0, which leads to no socket, so both are
    // dropped.
    EXPECT_EQ(parse_listening_inodes(table, 8000), (std::vector<std::uint64_t> { 111, 444 }));
    EXPECT_EQ(parse_listening_inodes(table, 18000), (std::vector<std::uint64_t> { 222 }));
    // Port 80 is 0050 in the table, which no row has as its local port.
    EXPECT_TRUE(parse_listening_inodes(table, 80).empty());
    EXPECT_TRUE(parse_listening_inodes("", 8000).empty());
}

TEST(PortListener, NamesTheListenerOnIPv4AndTheIPv6Wildcard)
{
    for (const char* mode : { "listen4", "listen6" }) {
        ReportingChild child(child_exe, { mode });
        ASSERT_TRUE(child.process) << mode;
        auto port = (std::uint16_t)std::stoi(child.first_line);
        auto owner = port_listener(port);
        ASSERT_TRUE(owner) << mode;
        EXPECT_EQ(owner->pid, child.process->pid());
        EXPECT_EQ(owner->name, "os_test_child");
        // The expected path is resolved first because the reported one has no symbolic links left
        // in it.
        EXPECT_EQ(owner->exe, std::filesystem::canonical(child_exe));
    }
}

TEST(Tcp, ConnectAndBindTestFollowTheListener)
{
    // Declared outside the block because the port is tested again after the block's end has taken
    // the child with it.
    std::uint16_t port;
    {
        ReportingChild child(child_exe, { "listen4" });
        ASSERT_TRUE(child.process);
        port = (std::uint16_t)std::stoi(child.first_line);
        EXPECT_TRUE(connect_loopback(port, 500ms));
        EXPECT_FALSE(loopback_port_free(port));
    }
    // The listener is gone (the connection above may linger in TIME_WAIT).
    EXPECT_TRUE(loopback_port_free(port));
    auto refused = connect_loopback(port, 500ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    EXPECT_FALSE(port_listener(port));
}
