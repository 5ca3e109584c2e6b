/*
 * Builds the engine's environment from a copy of the shell's by applying overrides in order. A
 * later set_env_var replaces an earlier value, so profile entries beat the first defaults, and the
 * no-cloud and private-port settings beat the profile. The GPU settings at the end apply only when
 * the profile brings no environment object of its own.
 */
#include "engine/engine_env.h"

#include <algorithm>

namespace orven::engine {
namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool has_var(const os::Environment& env, const std::string& name)
{
    return std::any_of(env.begin(), env.end(), [&](auto& entry) { return same_name(entry.first, name); });
}

} // namespace

void set_env_var(os::Environment& env, const std::string& name, const std::string& value)
{
    // Every spelling is removed first; otherwise setting "PATH" beside an existing "Path" would
    // leave two entries.
    std::erase_if(env, [&](auto& entry) { return same_name(entry.first, name); });
    env[name] = value;
}

os::Environment engine_environment(const os::Environment& shell_env, const EngineEnvInputs& in)
{
    os::Environment env = shell_env;
    set_env_var(env, "OLLAMA_NUM_THREADS", std::to_string(in.num_threads));
    set_env_var(env, "OLLAMA_KEEP_ALIVE", "5m");
    // A value from the shell is kept here, though a profile entry may still replace it.
    if (!has_var(shell_env, "OLLAMA_NUM_PARALLEL"))
        set_env_var(env, "OLLAMA_NUM_PARALLEL", "1");

    // Stays null unless "ollama_env" is an object. An empty object still counts, so the GPU
    // settings below are then skipped.
    const nlohmann::json* profile_env = nullptr;
    if (in.hardware_profile && in.hardware_profile->is_object() && in.hardware_profile->contains("ollama_env")
        && (*in.hardware_profile)["ollama_env"].is_object())
        profile_env = &(*in.hardware_profile)["ollama_env"];
    // JSON objects iterate in ascending byte order of their keys.
    if (profile_env) {
        for (auto& [name, value] : profile_env->items())
            if (value.is_string())
                set_env_var(env, name, value.get<std::string>());
    }

    set_env_var(env, "OLLAMA_NO_CLOUD", "1");
    if (in.private_port) {
        auto home = (in.data_dir / "ollama_home").string();
        set_env_var(env, "OLLAMA_HOST", "127.0.0.1:" + std::to_string(*in.private_port));
        set_env_var(env, "OLLAMA_MODELS", (in.data_dir / "ollama_models").string());
        set_env_var(env, "OLLAMA_NOPRUNE", "1");
        set_env_var(env, "USERPROFILE", home);
        set_env_var(env, "HOME", home);
    }
    if (!profile_env) {
        if (in.num_gpu != 0)
            set_env_var(env, "OLLAMA_NUM_GPU", std::to_string(in.num_gpu));
        // Runs after the num_gpu step and overrides it: num_gpu 20 with intel_gpu set ends as
        // "999".
        if (in.intel_gpu) {
            set_env_var(env, "OLLAMA_INTEL_GPU", "1");
            set_env_var(env, "OLLAMA_NUM_GPU", "999");
        }
    }
    return env;
}

} // namespace orven::engine
