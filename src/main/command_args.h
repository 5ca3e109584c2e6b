#pragma once
// Strict reading of a page command's arguments. Each command declares its
// arguments; the reader checks them in declared order and stops at the first
// that does not read, with the rejection text the page sees.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace orven {

enum class ArgType {
    String,           // a JSON string
    Number,           // any JSON number, read as a 64-bit float
    U32,              // a JSON integer from 0 to 4294967295
    Boolean,          // JSON true or false
    OptionalString,   // a JSON string; absent or null means none
    FileFilters,      // a JSON array of [name, [extension, ...]] pairs
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// The arguments of one call after they have all been read; the accessors
// cannot fail for a key the command declared with that type.
class CommandArgs {
public:
    using Value = std::variant<std::monostate, std::string, double, std::uint32_t, bool, std::vector<FileFilter>>;

    const std::string& string(std::string_view key) const { return std::get<std::string>(at(key)); }
    double number(std::string_view key) const { return std::get<double>(at(key)); }
    std::uint32_t u32(std::string_view key) const { return std::get<std::uint32_t>(at(key)); }
    bool boolean(std::string_view key) const { return std::get<bool>(at(key)); }
    std::optional<std::string> optional_string(std::string_view key) const;
    const std::vector<FileFilter>& filters(std::string_view key) const { return std::get<std::vector<FileFilter>>(at(key)); }

    // The raw body and headers of a call that carried bytes instead of JSON.
    const std::optional<std::string>& raw_body() const { return m_raw_body; }
    const std::map<std::string, std::string>& headers() const { return m_headers; }

private:
    friend std::expected<CommandArgs, std::string> read_command_args(
        std::string_view command, const std::vector<ArgSpec>& specs, Invocation& call);
    const Value& at(std::string_view key) const;

    std::map<std::string, Value, std::less<>> m_values;
    std::optional<std::string> m_raw_body;
    std::map<std::string, std::string> m_headers;
};

// Reads the declared arguments of `call` (moving its raw body and headers
// into the result), or gives the rejection text of the first failure.
std::expected<CommandArgs, std::string> read_command_args(
    std::string_view command, const std::vector<ArgSpec>& specs, Invocation& call);

// The JSON reader's description of a value that is not what was expected,
// e.g. "invalid type: string \"0.5\", expected f64".
std::string describe_mismatch(const nlohmann::json& value, ArgType expected);

} // namespace orven
