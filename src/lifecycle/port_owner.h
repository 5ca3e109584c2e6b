#pragma once
// Who holds the backend port, and what to tell the user about it.

#include <cstdint>
#include <optional>
#include <string>

namespace orven {

inline constexpr const char* unnamed_owner = "<pid exited before it could be named>";

struct PortOwner {
    std::uint32_t pid = 0;
    // The process name from the process table, or unnamed_owner when the
    // process was gone before it could be named.
    std::string name;
};

// The process listening on the port (IPv4 or IPv6, any local address); none
// when nothing listens or the listener cannot be seen. Blocks while it reads
// the process table.
std::optional<PortOwner> port_owner(std::uint16_t port);

// Whether the owner is some program other than ORVEN's backend. Never for no
// owner, for the shell's own child, or for an owner that could not be named.
bool owner_is_foreign(const std::optional<PortOwner>& owner, std::optional<std::uint32_t> own_child_pid);

// The user text for a port that another program holds.
std::string port_in_use_message(std::uint16_t port, std::optional<PortOwner> owner);

// "pid={} name={}", or the fallback when there is no owner.
std::string describe_port_owner(const std::optional<PortOwner>& owner, const std::string& fallback);

} // namespace orven
