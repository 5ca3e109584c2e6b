#pragma once
// The content security policy sent with an HTML page: the configured policy
// with the script hashes added to script-src.

#include <span>
#include <string>
#include <string_view>

namespace orven::host {

// Adds 'self' to script-src when it lacks it (creating the directive when the
// policy has none), then the hash sources. A directive named in `frozen` is
// never changed. The other directives keep their text and order.
std::string policy_for_page(std::string_view policy, std::span<const std::string_view> frozen,
    std::span<const std::string_view> script_hashes);

} // namespace orven::host
