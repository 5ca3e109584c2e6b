#pragma once
// An owning file descriptor: one owner, closed when the owner goes away, so no
// early return or thrown panic can leak a descriptor into a child process or
// close it twice.

#include <unistd.h>
#include <utility>

#include "core/result.h"

namespace orven {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Hands the descriptor over to a caller that closes it itself.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the held descriptor, if any, and takes `fd` instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

    // Closes now and says whether the system accepted it: on some file
    // systems a failed write shows only here. The descriptor is gone either
    // way; a close is never retried, since the number may already be reused.
    Unit close() noexcept
    {
        int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0)
            return fail_errno();
        return {};
    }

private:
    int m_fd = -1;
};

} // namespace orven
