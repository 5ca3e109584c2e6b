/*
 * Finds the process behind a listening TCP port by joining two views of /proc on the socket inode.
 * The socket tables give the inodes listening on the port, each inode becomes the link text
 * "socket:[n]", and the descriptor folders of the processes are searched for such a link. Name and
 * executable then come from the process table, for the lowest pid that can still be read. Nothing
 * is cached, so an answer describes the moment of the scan.
 */
#include "os/port_listener.h"
#include "os/read_file.h"

#include "os/process_table.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace orven::os {
namespace {

// The pids whose descriptor table holds one of the sockets, ascending.
std::vector<pid_t> holders_of_sockets(const std::set<std::string>& links)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (auto* entry = ::readdir(proc)) {
        pid_t pid = 0;
        auto name = std::string_view(entry->d_name);
        // The whole entry name must be a number: "self" and "12ab" are passed over, and a number
        // too big for pid_t leaves pid at 0, which is refused as well.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size() || pid <= 0)
            continue;
        std::string fd_dir = "/proc/" + std::string(name) + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (!fds)
            continue;
        char target[256];
        while (auto* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // readlinkat adds no terminating NUL, so the text is built from n. A link cut at 255
            // bytes cannot match by mistake, since a socket link has at most 29.
            ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
            if (n <= 0)
                continue;
            if (links.contains(std::string(target, n))) {
                pids.push_back(pid);
                // One match settles this process, and stopping here keeps its pid from being
                // listed twice.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::vector<std::uint64_t> parse_listening_inodes(const std::string& table, std::uint16_t port)
{
    constexpr const char* listen_state = "0A";
    std::vector<std::uint64_t> inodes;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != listen_state)
            continue;
        auto colon = local.rfind(':');
        if (colon == std::string::npos)
            continue;
        unsigned local_port = 0;
        // The port is the hex number after the last colon: 0100007F:1F90 gives 1F90, which is
        // 8080.
        auto hex = std::string_view(local).substr(colon + 1);
        if (std::from_chars(hex.data(), hex.data() + hex.size(), local_port, 16).ec != std::errc() || local_port != port)
            continue;
        std::uint64_t number = 0;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc() && number != 0)
            inodes.push_back(number);
    }
    return inodes;
}

std::vector<std::uint64_t> listening_socket_inodes(std::uint16_t port)
{
    auto inodes = parse_listening_inodes(read_whole_file("/proc/net/tcp").value_or(""), port);
    auto v6 = parse_listening_inodes(read_whole_file("/proc/net/tcp6").value_or(""), port);
    inodes.insert(inodes.end(), v6.begin(), v6.end());
    return inodes;
}

std::optional<PortListener> port_listener(std::uint16_t port)
{
    auto inodes = listening_socket_inodes(port);
    if (inodes.empty())
        return std::nullopt;
    std::set<std::string> links;
    for (auto inode : inodes)
        links.insert("socket:[" + std::to_string(inode) + "]");
    // A holder may end between the scan and this read; the next higher pid is then tried.
    for (pid_t pid : holders_of_sockets(links)) {
        if (auto info = process_info(pid))
            return PortListener { pid, info->name, info->exe };
    }
    return std::nullopt;
}

} // namespace orven::os
