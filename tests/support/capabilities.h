#pragma once
// Root passes checks that a test wants to see fail: the kernel skips file
// permissions for a thread that holds CAP_DAC_OVERRIDE (and
// CAP_DAC_READ_SEARCH, CAP_FOWNER), and lets a thread with CAP_KILL signal
// any process. A test of such a refusal drops the capabilities from the
// calling thread's effective set for its lifetime, so the check runs, with
// the same outcome, whether the suite runs as a user or as root.
// Capabilities belong to each thread, and threads started meanwhile inherit
// the reduced set; the permitted set is kept, so they can be taken back.

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orven::test {

class WithoutCapabilities {
public:
    explicit WithoutCapabilities(std::initializer_list<int> capabilities)
    {
        if (!get(m_saved))
            return;
        Caps reduced = m_saved;
        for (int cap : capabilities)
            reduced.data[cap / 32].effective &= ~(1u << (cap % 32));
        m_dropped = set(reduced);
    }
    ~WithoutCapabilities()
    {
        if (m_dropped)
            (void)set(m_saved);
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;

    // False when the capabilities could not be read or changed; the test
    // should then fail rather than pass without having checked anything.
    bool ok() const { return m_dropped; }

private:
    struct Caps {
        __user_cap_data_struct data[2] {};
    };
    static bool get(Caps& caps)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capget, &header, caps.data) == 0;
    }
    static bool set(const Caps& caps)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capset, &header, caps.data) == 0;
    }

    Caps m_saved;
    bool m_dropped = false;
};

// File permissions apply to the calling thread as to any user.
class WithoutFileOverride : public WithoutCapabilities {
public:
    WithoutFileOverride()
        : WithoutCapabilities({ CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
    {
    }
};

} // namespace orven::test
