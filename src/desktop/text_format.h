#pragma once
// Fills "{}" placeholders in order, for log lines and answer texts (GCC 12
// has no std::format). Texts go in as they are, numbers in plain decimal,
// booleans as true or false.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace orven {

namespace text_detail {

inline std::string piece(std::string_view text) { return std::string(text); }
inline std::string piece(const std::string& text) { return text; }
inline std::string piece(const char* text) { return text; }
inline std::string piece(bool value) { return value ? "true" : "false"; }
template<class T>
    requires std::is_integral_v<T>
std::string piece(T value)
{
    return std::to_string(value);
}

inline void fill(std::string& out, std::string_view pattern)
{
    out.append(pattern);
}

template<class First, class... Rest>
void fill(std::string& out, std::string_view pattern, const First& first, const Rest&... rest)
{
    auto at = pattern.find("{}");
    if (at == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, at));
    out.append(piece(first));
    fill(out, pattern.substr(at + 2), rest...);
}

} // namespace text_detail

template<class... Args>
std::string format_text(std::string_view pattern, const Args&... args)
{
    std::string out;
    text_detail::fill(out, pattern, args...);
    return out;
}

} // namespace orven
