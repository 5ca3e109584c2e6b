/*
 * Turns the JSON arguments of one page call into typed values, or into a rejection text.
 * read_command_args goes through the declared specs, looks each key up in the call's JSON object
 * and hands the value to read_value, which picks the variant alternative by ArgType. A mismatch
 * comes back as text and gets its prefix from invalid_args. The accessors later read the same map,
 * so read_value must store for each ArgType the alternative its accessor asks for.
 */
#include "main/command_args.h"

#include <limits>
#include <stdexcept>

namespace orven {
namespace {

using json = nlohmann::json;

std::string unexpected_text(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    // dump() keeps the JSON quotes and escapes, so the text 0.5 shows as string "0.5" and cannot
    // be mistaken for a number.
    case json::value_t::string:
        return "string " + value.dump();
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected)
{
    return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

std::string_view expected_text(ArgType type)
{
    switch (type) {
    case ArgType::String:
    case ArgType::OptionalString:
        return "a string";
    case ArgType::Number:
        return "f64";
    case ArgType::U32:
        return "u32";
    case ArgType::Boolean:
        return "a boolean";
    case ArgType::FileFilters:
        return "a sequence";
    }
    // Reached only by a value outside the enumerators; without it the function would run off its
    // end.
    return "a value";
}

constexpr std::string_view filter_expected = "a file filter [name, extensions]";

// The first bad element rejects the whole list. [["Images", ["png", "jpg"]]] gives one filter with
// two extensions; an empty outer list or an empty extension list is accepted.
std::expected<std::vector<FileFilter>, std::string> read_filters(const json& value)
{
    if (!value.is_array())
        return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<FileFilter> filters;
    for (const auto& element : value) {
        if (!element.is_array())
            return std::unexpected(invalid_type(element, filter_expected));
        // Must come before element[0] and element[1]: indexing a const JSON array past its end is
        // undefined. ["Images"] stops here with "invalid length 1".
        if (element.size() != 2)
            return std::unexpected("invalid length " + std::to_string(element.size()) + ", expected " + std::string(filter_expected));
        FileFilter filter;
        if (!element[0].is_string())
            return std::unexpected(invalid_type(element[0], "a string"));
        filter.name = element[0].get<std::string>();
        if (!element[1].is_array())
            return std::unexpected(invalid_type(element[1], "a sequence"));
        for (const auto& extension : element[1]) {
            if (!extension.is_string())
                return std::unexpected(invalid_type(extension, "a string"));
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Reads one present, non-null (or, for optional texts, possibly null) value.
std::expected<CommandArgs::Value, std::string> read_value(const json& value, ArgType type)
{
    switch (type) {
    case ArgType::String:
        if (value.is_string())
            return value.get<std::string>();
        break;
    case ArgType::OptionalString:
        // Only the optional type takes null; for String a null falls through to the mismatch text.
        if (value.is_null())
            return std::monostate {};
        if (value.is_string())
            return value.get<std::string>();
        break;
    case ArgType::Number:
        // Integers count as numbers too, so 3 is read as 3.0.
        if (value.is_number())
            return value.get<double>();
        break;
    case ArgType::U32:
        // Tested first because is_number_integer() is also true for unsigned values, and one above
        // the int64 range would turn negative when read as signed. 4294967296 is one too large and
        // is rejected here.
        if (value.is_number_unsigned()) {
            auto n = value.get<std::uint64_t>();
            if (n > std::numeric_limits<std::uint32_t>::max())
                return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u32");
            return static_cast<std::uint32_t>(n);
        }
        if (value.is_number_integer()) {
            // A value built in memory keeps non-negative integers signed.
            auto n = value.get<std::int64_t>();
            // The limit is widened to int64 so that the comparison stays signed; -1 fails the
            // first half.
            if (n >= 0 && n <= std::int64_t { std::numeric_limits<std::uint32_t>::max() })
                return static_cast<std::uint32_t>(n);
            return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        break;
    case ArgType::Boolean:
        if (value.is_boolean())
            return value.get<bool>();
        break;
    case ArgType::FileFilters: {
        auto filters = read_filters(value);
        if (!filters)
            return std::unexpected(filters.error());
        return std::move(*filters);
    }
    }
    // Reached by the cases that break: the JSON type itself is wrong. For example, 1.5 for a U32
    // is a float, so it skips both integer branches and gets "invalid type" rather than "invalid
    // value".
    return std::unexpected(describe_mismatch(value, type));
}

// The common start of every argument rejection.
std::string invalid_args(std::string_view key, std::string_view command)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

} // namespace

std::string describe_mismatch(const nlohmann::json& value, ArgType expected)
{
    return invalid_type(value, expected_text(expected));
}

// A key that was never declared also reads as none here, whereas at() throws for it.
std::optional<std::string> CommandArgs::optional_string(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end() || std::holds_alternative<std::monostate>(it->second))
        return std::nullopt;
    return std::get<std::string>(it->second);
}

// The reference points into this object's map and is valid only while the CommandArgs lives. When
// a command body uses an undeclared key, the dispatcher's run_body turns the exception into a
// rejection.
const CommandArgs::Value& CommandArgs::at(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        throw std::out_of_range("argument " + std::string(key) + " was not declared");
    return it->second;
}

std::expected<CommandArgs, std::string> read_command_args(
    std::string_view command, const std::vector<ArgSpec>& specs, Invocation& call)
{
    CommandArgs args;
    // A bytes payload holds no named values, so it fails on the first declared key, even an
    // optional one. A command that declares nothing passes and finds the bytes in raw_body().
    if (call.raw_body && !specs.empty()) {
        auto key = specs.front().key;
        return std::unexpected(invalid_args(key, command) + "command " + std::string(command) + " expected a value for key "
            + std::string(key) + " but the IPC call used a bytes payload");
    }
    for (const auto& spec : specs) {
        const json* value = nullptr;
        // Arguments that are not an object count as having no keys: optional texts become none,
        // and any other type is reported missing.
        if (call.args.is_object()) {
            auto it = call.args.find(std::string(spec.key));
            if (it != call.args.end())
                value = &*it;
        }
        if (!value) {
            if (spec.type == ArgType::OptionalString) {
                args.m_values.emplace(std::string(spec.key), std::monostate {});
                continue;
            }
            return std::unexpected(invalid_args(spec.key, command) + "command " + std::string(command)
                + " missing required key " + std::string(spec.key));
        }
        auto read = read_value(*value, spec.type);
        if (!read)
            return std::unexpected(invalid_args(spec.key, command) + read.error());
        args.m_values.emplace(std::string(spec.key), std::move(*read));
    }
    // Moved only after every argument has been read, so a rejected call keeps its body and
    // headers.
    args.m_raw_body = std::move(call.raw_body);
    args.m_headers = std::move(call.headers);
    return args;
}

} // namespace orven
