#pragma once
// The release manifest that the update server serves: `version` (or `name`),
// optional `notes` and `pub_date`, and the package's `url` and `signature`,
// either per platform under `platforms` or at the top level.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "update/version.h"

namespace orven::update {

struct Manifest {
    std::string version_text;    // as the server wrote it
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;   // RFC 3339 text, unchecked
    std::string url;
    std::string signature;       // base64 of the whole minisign signature file
};

struct ManifestError {
    enum class Kind {
        NotARelease,    // not JSON, not an object, or no usable version: the next endpoint is asked
        MissingField,   // a release without its download data: the check fails with `text`
    };
    Kind kind;
    std::string text;
};

std::expected<Manifest, ManifestError> parse_manifest(std::string_view body, std::string_view target);

} // namespace orven::update
