#pragma once
// The last check before an update is installed: end whatever still runs out
// of the install and data directories, then ask which processes still hold
// the probe files of the backend's folder. The report goes to the shell log,
// to update_blockers.log in the data directory, and back to the caller, which
// installs only when it is clear.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/file_holders.h"

namespace orven::update {

struct UpdateGuardReport {
    std::vector<std::string> lines;
    bool clear = false;
};

// What the guard works with; the real one is from_system().
struct GuardEnvironment {
    std::optional<std::filesystem::path> install_dir;
    std::filesystem::path data_dir;
    std::vector<std::string> probes;   // relative to the install directory
    std::function<std::vector<std::string>(const std::vector<std::filesystem::path>&)> sweep;
    std::function<std::unique_ptr<os::FileHolderQuery>()> make_query;
    std::function<long long()> unix_seconds;

    static GuardEnvironment from_system();
};

UpdateGuardReport run_update_guard(const GuardEnvironment& env);
UpdateGuardReport run_update_guard();

} // namespace orven::update
