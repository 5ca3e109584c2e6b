#pragma once
// Saving files for the page: bytes the page produced, written where the user
// chose in the save dialog, and copies of exports that exist on disk.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace orven {

// The header value as used: the first value of `name` when every byte is TAB
// or visible ASCII or space, the empty text otherwise and when absent.
std::string usable_header_value(const std::map<std::string, std::string>& headers, std::string_view name);

// Checks x-orven-size against the body's length.
Unit parse_size_header(std::string_view text, std::uint64_t body_length);

// Decodes %XX escapes ("+" stays "+"); the result must be UTF-8.
Result<std::string> percent_decode(std::string_view text);

// The proposed file name and the filters of the save dialog.
Result<std::pair<std::string, std::vector<FileFilter>>> decode_header_value(std::string_view name, std::string_view filters);

// Writes all of `bytes` to `path`, creating or truncating the file. Fails
// with the system's text when any byte could not be written or the close
// reports an error.
Unit write_whole_file(const std::string& path, std::string_view bytes);

// The save_bytes_as command: checks the body and headers before any dialog
// opens, waits for the user's choice, writes on the calling thread (never the
// GTK thread), and answers {path, bytes}, or null when the user cancelled.
std::expected<nlohmann::json, std::string> save_bytes_as(const AppHandle& app, std::optional<std::string> raw_body,
    const std::map<std::string, std::string>& headers);

// Copies the existing regular file `src` to `dest`, which must be a path the
// user chose in a save dialog of this session. Answers `dest` unchanged.
Result<std::string> save_copy_to(const std::string& src, const std::string& dest);

} // namespace orven
