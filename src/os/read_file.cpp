/*
 * Reads a file until read reports end of file, without asking for its size; an interrupted read is
 * retried, and any other error discards what was gathered so far.
 */
#include "os/read_file.h"
#include "core/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orven::os {

std::optional<std::string> read_whole_file(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string out;
    char buf[16384];
    ssize_t n;
    while ((n = ::read(fd.get(), buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace orven::os
