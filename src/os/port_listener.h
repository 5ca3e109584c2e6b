#pragma once
// Who listens on a TCP port, from /proc/net/tcp and /proc/net/tcp6.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orven::os {

struct PortListener {
    pid_t pid = 0;
    std::string name;
    std::optional<std::filesystem::path> exe;
};

// The process holding a listening socket on the port, on any local address
// (IPv4 or IPv6, including the wildcard addresses). None when nothing listens,
// or when the listener belongs to a process whose descriptors we may not see.
// When several processes share the socket, the lowest pid is given.
std::optional<PortListener> port_listener(std::uint16_t port);

// The socket inodes of the listeners on the port.
std::vector<std::uint64_t> listening_socket_inodes(std::uint16_t port);

// Parses one table of /proc/net/tcp or tcp6 and gives the inodes of the
// sockets in the LISTEN state on the port.
std::vector<std::uint64_t> parse_listening_inodes(const std::string& table, std::uint16_t port);

} // namespace orven::os
