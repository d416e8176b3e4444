#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

TEST(FileDescriptor, OwnsOneDescriptorAndReportsAFailedClose) {
    QuarloTest::TempDir directory;
    FileDescriptor missing = FileDescriptor::open(directory / "missing", O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(missing);
    EXPECT_EQ(errno, ENOENT);

    FileDescriptor file = FileDescriptor::open(directory / "made", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(file);
    const int descriptor = file.get();
    FileDescriptor moved = std::move(file);
    EXPECT_FALSE(file);
    EXPECT_EQ(moved.get(), descriptor);
    EXPECT_EQ(moved.close(), 0);
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1) << "closed once, by its one owner";
    EXPECT_EQ(moved.close(), 0) << "nothing left to close";

    {
        FileDescriptor scoped = FileDescriptor::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(scoped);
        const int inner = scoped.get();
        scoped = FileDescriptor();
        EXPECT_EQ(::fcntl(inner, F_GETFD), -1) << "closed when replaced";
    }
    // A descriptor closed behind the owner's back: the failure is reported, not thrown.
    FileDescriptor stale = FileDescriptor::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(stale.get());
    EXPECT_EQ(stale.close(), EBADF);
}
