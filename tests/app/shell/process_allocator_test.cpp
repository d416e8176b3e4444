// Small blocks freed once the allocator is configured are joined at once: none waits in a fast
// bin for a later call to join them all.
#include "common/process_allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Quarlo;

TEST(ProcessAllocator, SmallBlocksFreedAfterwardsWaitInNoFastBin) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    configureProcessAllocator();
    const auto waiting = [] { return mallinfo2().fsmblks; };
    const auto before = waiting();
    // More of each size than a thread's cache keeps, with blocks kept between them, so that
    // the freed ones have no free neighbour to join.
    std::vector<void*> freed, kept;
    for (int i = 0; i < 3'000; ++i) {
        const std::size_t size = 16 + static_cast<std::size_t>(i % 6) * 16;
        freed.push_back(std::malloc(size));
        kept.push_back(std::malloc(size));
    }
    for (void* block : freed) std::free(block);
    // Blocks may leave the fast bins (of other threads' arenas too) but none comes in.
    EXPECT_LE(waiting(), before);
    for (void* block : kept) std::free(block);
    EXPECT_LE(waiting(), before);
#endif
}
