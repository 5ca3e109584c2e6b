#pragma once
// The one error and result type of the shell. Operations return Result<T>;
// nothing throws across a module boundary.

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace orven {

struct Error {
    int code = 0;          // errno value when the error came from the system, else 0
    std::string message;   // the text a log line or a rejection shows

    // "<system message> (os error <code>)", the form every OS error takes in
    // log lines and rejections.
    static Error from_errno(int err)
    {
        return Error { err, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")" };
    }
    static Error from_errno() { return from_errno(errno); }
    static Error from_text(std::string text) { return Error { 0, std::move(text) }; }
};

template<class T>
using Result = std::expected<T, Error>;

using Unit = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::from_text(std::move(text))); }
inline std::unexpected<Error> fail_errno(int err = errno) { return std::unexpected(Error::from_errno(err)); }

} // namespace orven

// Keeps the happy path flat: evaluates to the value, or returns the error.
#define TRY(expr)                                                      \
    ({                                                                 \
        auto&& _try_result = (expr);                                   \
        if (!_try_result) [[unlikely]]                                 \
            return std::unexpected(std::move(_try_result).error());    \
        std::move(_try_result).value();                                \
    })
