/*
 * Finds the process that listens on a port, decides whether it is another program, and words the
 * result for the user. port_owner supplies the pid and the best name it can get; the other
 * functions work from that value alone. The text test in names_backend drives both
 * owner_is_foreign and the choice of message in port_in_use_message, so a change to it moves both.
 */
#include "lifecycle/port_owner.h"

#include <algorithm>

#include "os/port_listener.h"
#include "os/process_table.h"

namespace orven {

namespace {

std::string lower_ascii(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A substring test that ignores ASCII case, so "ORVEN-Backend-2" counts too.
bool names_backend(const std::string& name) { return lower_ascii(name).find("orven-backend") != std::string::npos; }

} // namespace

std::optional<PortOwner> port_owner(std::uint16_t port)
{
    auto found = os::port_listener(port);
    if (!found)
        return std::nullopt;
    PortOwner owner { static_cast<std::uint32_t>(found->pid), found->name };
    // A fresh look at the process table names it; a process that has gone
    // meanwhile keeps only its pid.
    auto info = os::process_info(found->pid);
    if (!info) {
        owner.name = unnamed_owner;
        return owner;
    }
    owner.name = info->name;
    // The bundled backend may run as an interpreter behind its launcher: the
    // program the command line started is then what names it.
    if (!names_backend(owner.name) && !info->cmdline.empty()) {
        // Only the first two arguments are looked at, so a later argument that mentions the
        // backend does not count. With {"python3", "/opt/x/orven-backend"} the first file name
        // fails, the second matches, and the owner becomes "orven-backend".
        for (std::size_t i = 0; i < std::min<std::size_t>(info->cmdline.size(), 2); ++i) {
            auto file = std::filesystem::path(info->cmdline[i]).filename().string();
            if (names_backend(file)) {
                owner.name = file;
                break;
            }
        }
    }
    // An empty name is treated like a vanished process, which keeps owner_is_foreign from calling
    // it foreign.
    if (owner.name.empty())
        owner.name = unnamed_owner;
    return owner;
}

bool owner_is_foreign(const std::optional<PortOwner>& owner, std::optional<std::uint32_t> own_child_pid)
{
    if (!owner)
        return false;
    // The pid is compared before the name, so the shell's own child is not foreign whatever it is
    // called.
    if (own_child_pid && *own_child_pid == owner->pid)
        return false;
    if (owner->name == unnamed_owner)
        return false;
    return !names_backend(owner->name);
}

std::string port_in_use_message(std::uint16_t port, std::optional<PortOwner> owner)
{
    std::string p = std::to_string(port);
    if (!owner)
        return "ORVEN could not start because another program is already using port " + p
            + ", ORVEN's own connection port.\n\nThis is often a VPN client, an SSH tunnel, or Docker. Close it (or disconnect the "
              "VPN/tunnel), then reopen ORVEN.";
    if (names_backend(owner->name))
        return "ORVEN could not start because an earlier copy of ORVEN is already running and using port " + p + " (" + owner->name
            + ", pid " + std::to_string(owner->pid) + ").\n\nQuit that copy fully (ORVEN menu, then Quit ORVEN), then reopen ORVEN.";
    return "ORVEN could not start because another program (" + owner->name + ", pid " + std::to_string(owner->pid)
        + ") is already using port " + p
        + ", ORVEN's own connection port.\n\nThis is often a VPN client, an SSH tunnel, or Docker. Close it (or disconnect the "
          "VPN/tunnel), then reopen ORVEN.";
}

std::string describe_port_owner(const std::optional<PortOwner>& owner, const std::string& fallback)
{
    if (!owner)
        return fallback;
    return "pid=" + std::to_string(owner->pid) + " name=" + owner->name;
}

} // namespace orven
