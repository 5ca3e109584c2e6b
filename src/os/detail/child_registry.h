#pragma once
// Book-keeping shared by the spawner and the job object: the long-lived thread
// that forks children which must die with the shell, the children whose
// records are alive (their exit status belongs to the record), and the
// process groups that the guard kills when the shell ends.

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace orven::os::detail {

// Runs the work on the one spawner thread and returns when it has run.
void run_on_spawner_thread(const std::function<void()>& work);

// A child whose record is alive: nobody but the record reaps it.
void track_child(pid_t pid);
// The record is gone without having reaped the child; the orphan reaper may
// collect its exit status so that no zombie stays behind.
void release_child(pid_t pid);
// The record reaped the child.
void forget_child(pid_t pid);

// The group is killed when the shell ends (no-op without a job object).
void register_group(pid_t pgid);
// The same, with the leader's start time given instead of read: tests use it
// to stand for a group whose number has since been reused.
void register_group_started_at(pid_t pgid, std::uint64_t leader_start_ticks);

} // namespace orven::os::detail
