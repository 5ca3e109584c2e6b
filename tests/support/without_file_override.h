#pragma once
// Root may read and write any file: the kernel skips the permission checks
// for a thread that holds CAP_DAC_OVERRIDE (and CAP_DAC_READ_SEARCH,
// CAP_FOWNER). A test of what an unwritable destination does drops these
// from the calling thread's effective set for its lifetime, so the check
// runs, with the same outcome, whether the suite runs as a user or as root.
// Capabilities belong to each thread, and threads started meanwhile inherit
// the reduced set; the permitted set is kept, so they can be taken back.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orven::test {

class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        if (!get(m_saved))
            return;
        Caps reduced;
        for (int i = 0; i < 2; ++i)
            reduced.data[i] = m_saved.data[i];
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced.data[cap / 32].effective &= ~(1u << (cap % 32));
        m_dropped = set(reduced);
    }
    ~WithoutFileOverride()
    {
        if (m_dropped)
            (void)set(m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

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

} // namespace orven::test
