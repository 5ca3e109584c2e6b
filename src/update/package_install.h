#pragma once
// Installs a verified update package: the bytes go into a private staging
// folder, and the update helper that ships in the install tree is started to
// apply them once the shell has exited. The package itself is never run: it
// is an archive of the install tree, which the helper unpacks and swaps in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>

#include "core/result.h"

namespace orven::update {

struct PackageInstall {
    std::filesystem::path install_dir;   // the tree the package replaces
    std::filesystem::path data_dir;      // holds the staging folder and the helper's log
    std::string shell_name = "orven";    // the shell's file name inside the tree
    pid_t shell_pid = 0;                 // the helper waits for this process to end; 0 = this process
    std::function<void()> exit_shell;    // ends the shell with exit code 0
};

// The helper's file name in the install tree.
std::filesystem::path update_helper_path(const std::filesystem::path& install_dir);

// Stages the bytes, starts the helper, and asks the shell to exit. Answers
// only errors that happen before the helper runs.
Unit install_package(std::span<const std::uint8_t> bytes, const PackageInstall& where);

} // namespace orven::update
