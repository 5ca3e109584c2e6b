#pragma once
// The updater's build-time settings: where release manifests come from and the
// key that every update package must be signed with. Compiled in as constants;
// nothing here is read from disk or the environment at run time.

#include <array>
#include <cstdint>
#include <string_view>

namespace orven::config {

// The stable channel's manifest. The list is what the updater asks, in order.
inline constexpr std::array<std::string_view, 1> updater_endpoints { "https://updates.orven.app/latest.json" };

// The test channel's manifest on the same update server. It replaces the
// configured list entirely while the test channel is chosen.
inline constexpr std::string_view updater_test_endpoint = "https://updates.orven.app/latest-test.json";

// The base64 text of the minisign public-key file that release packages are
// signed with (key id F404C58C9A79DDBC). The secret half is kept off the
// repository by whoever signs releases.
inline constexpr std::string_view updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjQwNEM1OEM5QTc5RERCQwpSV1M4M1htYWpNVUU5TkgyUUFx"
    "VmhkdndEaEVjc3ZGWFRHUkN0aGxzSS9CcGM2dkg2M3V0RndHawo=";

// The manifest's platform key for this build.
inline constexpr std::string_view updater_target = "linux-x86_64";

// An update package is held in memory from the first byte to the install; a
// package announced or grown beyond this is refused rather than exhausting
// memory.
inline constexpr std::uint64_t updater_max_package_bytes = 3ull << 30;

// The helper that applies a verified package after the shell has exited. It
// ships in the install tree next to the shell.
inline constexpr std::string_view updater_helper_name = "orven-update-helper";

// Files of the install tree that a running backend always has mapped: the
// native modules of its web framework's validator, its database and its array
// library. Before an install the guard asks who still holds them; relative to
// the install directory, with forward slashes.
inline constexpr std::array<std::string_view, 3> update_guard_probes {
    "backend/_internal/lib/python3.11/site-packages/pydantic_core/_pydantic_core.cpython-311-x86_64-linux-gnu.so",
    "backend/_internal/lib/python3.11/site-packages/_duckdb.cpython-311-x86_64-linux-gnu.so",
    "backend/_internal/lib/python3.11/site-packages/numpy/_core/_multiarray_umath.cpython-311-x86_64-linux-gnu.so",
};

} // namespace orven::config
