#include "foundation/file_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

using namespace QuarloCore;

TEST(FileHandle, ClosesQuietlyAndDropsAFailureToClose) {
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    FileHandle::closeQuietly(descriptor);
    errno = 0;
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(errno, EBADF);
    // Closing again fails inside and reaches nobody.
    FileHandle::closeQuietly(descriptor);
    FileHandle::closeQuietly(-1);
}
