#pragma once
// Small text helpers: UTF-8 checks, trimming and reading small text files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orven {

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Removes Unicode white space (blanks, tabs, line breaks, no-break and the
// other space characters) from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// The whole file as text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Decodes UTF-8, replacing every malformed sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace orven
