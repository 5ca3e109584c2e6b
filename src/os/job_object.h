#pragma once
// Ending our children with the shell, however the shell ends.
//
// Children spawned with die_with_parent carry a death signal (SIGKILL when the
// shell goes). That alone would leave their own descendants behind, so the job
// object adds two things:
//  - the shell becomes a child subreaper: orphans of our children are
//    reparented to the shell, where the process table shows them as ours;
//  - a small guard process holds the read end of a pipe whose write end only
//    the shell holds. Each child spawned with die_with_parent and its own
//    process group is announced to the guard. When the pipe closes (the shell
//    ended, even by SIGKILL) the guard kills every announced group and exits.
// Children spawned with breakaway are never announced and outlive the shell.

#include "core/result.h"

#include <chrono>

#include <sys/types.h>

namespace orven::os {

// Installs the job object once; a later call succeeds at once. On failure
// nothing half-made stays behind and children then outlive a shell that ends
// without stopping them.
Unit install_job_object();

bool job_object_installed();

// The guard process, or 0 when none runs (so the sweep can spare it).
pid_t job_guard_pid();

// Ends the guard at an orderly exit, once the shell has stopped its children itself: the
// guard kills the announced groups still alive, as it would the moment the shell is
// gone, and the shell waits for it (at most `limit`) and reaps it. Otherwise the guard
// would still be running for a moment after the shell's exit, a process of the shell's
// own program that outlives it. Children spawned afterwards are no longer guarded.
void end_job_guard(std::chrono::milliseconds limit);

} // namespace orven::os
