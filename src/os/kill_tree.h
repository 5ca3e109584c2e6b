#pragma once
// Ending a process together with all of its descendants.

#include <string>
#include <sys/types.h>

namespace orven::os {

struct KillTreeOutcome {
    enum class Kind { Killed, AlreadyGone, Failed };
    Kind kind = Kind::Killed;
    std::string error; // the system's text when Failed

    static KillTreeOutcome killed() { return { Kind::Killed, {} }; }
    static KillTreeOutcome already_gone() { return { Kind::AlreadyGone, {} }; }
    static KillTreeOutcome failed(std::string text) { return { Kind::Failed, std::move(text) }; }
    bool operator==(const KillTreeOutcome&) const = default;
};

// Stops the process and every descendant (so none can fork away meanwhile),
// then kills them all with SIGKILL, and waits (up to 2 s) until they have
// ended. Each process is addressed through a pidfd
// opened while it was known to be the one in the table, so a pid reused in
// between is never hit. The calling process is never part of the tree.
// A root that no longer exists, or has already ended and waits to be reaped,
// is AlreadyGone. A signal the system refuses makes the outcome Failed with
// the system's text; the rest of the tree is still killed.
KillTreeOutcome kill_tree(pid_t root);

} // namespace orven::os
