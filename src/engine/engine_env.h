#pragma once
// The engine child's environment: the shell's own, with the engine settings
// laid over it in a fixed order. A later setting replaces an earlier one whose
// name differs only in case, so a profile entry can never leave a second,
// differently-cased copy of a variable behind.

#include "os/process.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace orven::engine {

struct EngineEnvInputs {
    std::uint32_t num_threads = 0;
    bool intel_gpu = false;
    std::uint32_t num_gpu = 0;
    std::optional<nlohmann::json> hardware_profile;
    std::optional<std::uint16_t> private_port; // policy on when set
    std::filesystem::path data_dir;
};

// Sets name=value after removing every entry whose name equals it in ASCII
// without regard to case.
void set_env_var(os::Environment& env, const std::string& name, const std::string& value);

os::Environment engine_environment(const os::Environment& shell_env, const EngineEnvInputs& in);

} // namespace orven::engine
