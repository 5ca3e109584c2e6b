#pragma once
// Serving the app's own scheme (orven://localhost/...) from the embedded
// asset table. Pure logic: the scheme handler only copies the answer into a
// WebKit response.

#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.h"

namespace orven::host {

inline constexpr std::string_view app_scheme = "orven";
inline constexpr std::string_view app_origin = "orven://localhost";

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;
};

// The table key a request path asks for first: one trailing "/" dropped,
// percent-decoded, rooted at "/", empty components and "." dropped. An empty
// path asks for "/index.html".
std::string asset_key_for_path(std::string_view raw_path);

// The content type: ".svg" by name, else what the bytes show (unless that is
// plain text), else by extension.
std::string asset_content_type(std::string_view path, std::string_view bytes);

// Look-up order: the key, key + ".html", key + "/index.html", "/index.html".
AssetResponse serve_asset(const config::AppContext& context, std::string_view raw_path);

// Percent-decoding; bytes that do not form valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

} // namespace orven::host
