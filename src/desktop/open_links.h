#pragma once
// Handing links and folders to the desktop's own programs: allow-listed
// external links, the data folder, and revealing an item in its folder.

#include <string>
#include <string_view>

#include "app/app.h"

namespace orven {

inline constexpr std::string_view vendor_home_page = "https://ollama.com";
inline constexpr std::string_view external_url_refused =
    "open_external: only mailto: and the exact allowlisted https URLs are allowed";

// The demo catalogue compiled into the shell, the same text as the page's
// /demo/manifest.json.
std::string_view demo_manifest();

// True for a mailto: link (carrying no other fields than to, cc, bcc,
// subject and body), the vendor's home page exactly, and the exact https
// source and licence addresses of the demo catalogue. Byte for byte and
// case-sensitive; the URL is neither trimmed nor normalised.
bool is_allowed_external_url(std::string_view url);
bool is_allowed_external_url(std::string_view url, std::string_view manifest);

Unit open_external(const AppHandle& app, const std::string& url);
Unit open_data_folder(const AppHandle& app);
Unit reveal_item_in_dir(const AppHandle& app, const std::string& path);

} // namespace orven
