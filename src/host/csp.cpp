/*
 * Rewrites a policy in one pass: it is cut at semicolons, script-src is extended, and the pieces
 * are joined again with "; ", which drops empty pieces and outer blanks.
 */
#include "host/csp.h"

#include <algorithm>
#include <vector>

namespace orven::host {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Runs of spaces produce no empty entries. The views point into text, which must outlive them.
std::vector<std::string_view> split_sources(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t j = text.find(' ', i);
        if (j == std::string_view::npos)
            j = text.size();
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

std::string policy_for_page(std::string_view policy, std::span<const std::string_view> frozen,
    std::span<const std::string_view> script_hashes)
{
    const bool script_frozen = std::find(frozen.begin(), frozen.end(), "script-src") != frozen.end();
    std::vector<std::string> directives;
    bool saw_script = false;
    size_t start = 0;
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        auto directive = trim(policy.substr(start, end - start));
        start = end + 1;
        // A trailing semicolon leaves an empty piece. Skipping it also guarantees that sources has
        // at least one entry for front() below.
        if (directive.empty())
            continue;
        auto sources = split_sources(directive);
        if (sources.front() == "script-src" && !script_frozen) {
            saw_script = true;
            std::string out(directive);
            // The search starts after the first entry, which is the directive's name.
            if (std::find(sources.begin() + 1, sources.end(), "'self'") == sources.end())
                out += " 'self'";
            for (auto h : script_hashes)
                if (!h.empty())
                    out += " " + std::string(h);
            directives.push_back(std::move(out));
        } else {
            directives.emplace_back(directive);
        }
    }
    // With the hash 'sha256-x', "default-src 'self'" becomes "default-src 'self'; script-src
    // 'self' 'sha256-x'". When script-src is frozen, a policy without it stays without it.
    if (!saw_script && !script_frozen) {
        std::string out = "script-src 'self'";
        for (auto h : script_hashes)
            if (!h.empty())
                out += " " + std::string(h);
        directives.push_back(std::move(out));
    }
    std::string result;
    for (const auto& d : directives) {
        if (!result.empty())
            result += "; ";
        result += d;
    }
    return result;
}

} // namespace orven::host
