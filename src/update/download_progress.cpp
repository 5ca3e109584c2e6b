/*
 * Counts the bytes of one download and answers an event only when the whole percent changes or,
 * without a usable total, when a fixed step of bytes has passed.
 */
#include "update/download_progress.h"

#include <cmath>
#include <limits>

namespace orven::update {

namespace {
constexpr std::uint64_t unknown_size_step = 5 * 1024 * 1024;
}

std::int64_t progress_percent(std::uint64_t downloaded, std::uint64_t total)
{
    // The division comes first: 29 of 100 bytes gives 28, as the page expects.
    double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    if (std::isnan(percent))
        return 0;
    // A zero total with bytes counted divides to infinity and ends here; casting so large a value
    // would be undefined.
    if (percent >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::trunc(percent));
}

std::optional<nlohmann::json> DownloadProgress::on_chunk(std::uint64_t length, std::optional<std::uint64_t> announced)
{
    downloaded += length;
    if (announced && *announced != 0) {
        auto percent = progress_percent(downloaded, *announced);
        // The start value -1 lets the first chunk through even at 0 percent.
        if (percent == last_percent)
            return std::nullopt;
        last_percent = percent;
    } else {
        // With 3 MiB chunks, 3 is held back, 6 goes out, 9 is held back and 12 goes out.
        if (downloaded - last_emitted_bytes < unknown_size_step)
            return std::nullopt;
        last_emitted_bytes = downloaded;
    }
    return nlohmann::json { { "downloaded", downloaded },
        { "total", announced ? nlohmann::json(*announced) : nlohmann::json(nullptr) } };
}

} // namespace orven::update
