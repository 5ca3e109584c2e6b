#include "core/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace orven;

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

TEST(Fd, EachDescriptorIsClosedExactlyOnceByItsLastOwner)
{
    int a = open_null(), b = open_null();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    {
        Fd first(a), second(b);
        Fd moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), a);
        // Taking another descriptor closes the one held before.
        second = std::move(moved);
        EXPECT_FALSE(is_open(b));
        EXPECT_TRUE(is_open(a));
        EXPECT_EQ(second.get(), a);
    }
    EXPECT_FALSE(is_open(a));
}

TEST(Fd, ReleaseHandsOverAndCloseReportsTheSystemsAnswer)
{
    int raw = -1;
    {
        Fd fd(open_null());
        raw = fd.release();
        EXPECT_FALSE(fd);
    }
    EXPECT_TRUE(is_open(raw));
    ::close(raw);

    Fd fine(open_null());
    EXPECT_TRUE(fine.close());
    EXPECT_FALSE(fine);

    // A descriptor closed behind the owner's back: the failure is reported,
    // and the owner lets go instead of closing the number again later.
    int stale = open_null();
    Fd owner(stale);
    ::close(stale);
    auto closed = owner.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, EBADF);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(Fd().close());
}
