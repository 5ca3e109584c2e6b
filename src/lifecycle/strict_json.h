#pragma once
// A JSON document read for strict record reading: besides the value itself it
// remembers which keys occurred more than once in which object, which a plain
// DOM forgets (the last value silently wins).

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace orven {

class StrictJson {
public:
    // One JSON value with nothing but blanks (space, tab, LF, CR) around it.
    static Result<StrictJson> parse(std::string_view text);

    const nlohmann::json& root() const { return m_root; }

    // True when `key` occurred more than once in `object` (a value of this
    // document).
    bool duplicated(const nlohmann::json& object, const std::string& key) const;

    // The member `key` of `object`: null when absent, an error when given
    // twice.
    Result<const nlohmann::json*> member(const nlohmann::json& object, const std::string& key) const;

private:
    friend class StrictJsonBuilder;
    nlohmann::json m_root;
    std::set<std::pair<const void*, std::string>> m_duplicates;
};

} // namespace orven
