#pragma once

#include <optional>
#include <string>

namespace orven::os {

// The whole content of a file, read with plain read(2) so that /proc files,
// whose size is not known in advance, come back complete. None when the file
// cannot be opened or a read fails.
std::optional<std::string> read_whole_file(const std::string& path);

} // namespace orven::os
