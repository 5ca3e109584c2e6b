#include "os/tcp.h"
#include "core/fd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orven::os {
namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace

Unit connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout)
{
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s)
        return fail_errno();
    auto addr = loopback(port);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return {};
    // The socket is non-blocking, so EINPROGRESS is the normal start of a wait and not a failure.
    if (errno != EINPROGRESS)
        return fail_errno();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fail_errno(ETIMEDOUT);
        pollfd pfd { s.get(), POLLOUT, 0 };
        int rc = ::poll(&pfd, 1, (int)left.count());
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return fail_errno();
        if (rc == 0)
            return fail_errno(ETIMEDOUT);
        // A refused connection also wakes the poll; SO_ERROR tells success from failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return fail_errno();
        if (err != 0)
            return fail_errno(err);
        return {};
    }
}

bool loopback_port_free(std::uint16_t port)
{
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s)
        return false;
    // Lets bind succeed while old connections on the port linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto addr = loopback(port);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        return false;
    // With SO_REUSEADDR, bind can succeed beside another bound socket that is not listening, so
    // listen gives the final answer.
    return ::listen(s.get(), 1) == 0;
}

} // namespace orven::os
