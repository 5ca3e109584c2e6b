#pragma once
// Unpacks a tar archive (plain or gzip-compressed) into an empty folder,
// refusing anything that could reach outside it: absolute names, ".." parts,
// names that run through a link, and links that point out of the folder.
// Regular files, folders, symbolic links and hard links are taken; every
// other kind of entry is refused.

#include <filesystem>
#include <string>

namespace orven::update_helper {

// Empty on success, else the reason the archive was refused.
std::string extract_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

} // namespace orven::update_helper
