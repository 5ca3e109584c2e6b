#pragma once
// Semantic versions as release manifests carry them: MAJOR.MINOR.PATCH with an
// optional pre-release ("-rc.1") and build metadata ("+abc"), compared by
// semantic-version precedence (build metadata does not count).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven::update {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;   // dot-separated identifiers
    std::string build;

    static std::optional<Version> parse(std::string_view text);
};

// Negative, zero or positive as `a` ranks below, equal to or above `b`.
int compare_versions(const Version& a, const Version& b);

} // namespace orven::update
