#pragma once
// The update channel: "stable" or "test", kept in the data directory's
// `update_channel` file, and the updater each channel asks.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "update/updater_engine.h"

namespace orven::update {

// "test" when the file holds "test" (trimmed, ASCII case-insensitive);
// "stable" for anything else, a missing or unreadable file included.
std::string get_update_channel(const std::filesystem::path& data_dir);

// Stores the normalised channel and answers it. A failed write answers the
// system's error text and leaves the previous file as it was.
Result<std::string> set_update_channel(const std::filesystem::path& data_dir, std::string_view channel);

// The updater for the stored channel: the configured endpoints for "stable";
// only `test_endpoint` for "test".
Result<Updater> updater_for_channel(const std::filesystem::path& data_dir, const UpdaterConfig& config,
    std::string_view test_endpoint);

} // namespace orven::update
