#pragma once
// The throttle of the download's progress events: for a known size at most
// one event per whole percent, for an unknown size one per 5 MiB.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace orven::update {

struct DownloadProgress {
    std::uint64_t downloaded = 0;
    std::int64_t last_percent = -1;
    std::uint64_t last_emitted_bytes = 0;

    // Counts the chunk; answers the `update-progress` payload when an event
    // is due, none otherwise.
    std::optional<nlohmann::json> on_chunk(std::uint64_t length, std::optional<std::uint64_t> announced);
};

// (downloaded ÷ total) × 100, truncated toward zero; saturates at the largest
// signed 64-bit value; not-a-number gives 0.
std::int64_t progress_percent(std::uint64_t downloaded, std::uint64_t total);

} // namespace orven::update
