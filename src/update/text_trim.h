#pragma once
// Trimming of Unicode white space in UTF-8 text, as the channel file and the
// backend's reply fields are read.

#include <optional>
#include <string>
#include <string_view>

namespace orven::update {

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// Removes Unicode white space (White_Space property) at both ends. The byte
// order mark is not white space and stays. `text` must be valid UTF-8.
std::string_view trim_unicode(std::string_view text);

} // namespace orven::update
