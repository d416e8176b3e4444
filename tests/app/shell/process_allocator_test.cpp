// Small blocks freed once the allocator is configured are joined at once: none waits in a fast
// bin for a later call to join them all. Blocks of a picture's size are mapped one by one and
// given back when they are freed, also after a larger block was freed.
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARLO_SANITIZER_ALLOCATOR 1
#endif
#endif

TEST(ProcessAllocator, BlocksOfAPicturesSizeAreMappedOneByOneAfterALargerOneWasFreed) {
#if !defined(__GLIBC__) || defined(QUARLO_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    configureProcessAllocator();
    // Unconfigured, glibc would from now on take blocks up to this size from its heaps.
    // (Through volatile pointers, which the compiler cannot leave out with their frees.)
    void* volatile large = std::malloc(std::size_t{24} << 20);
    std::free(large);
    // Room left free at the top of a heap by the tests before serves any block that fits.
    malloc_trim(0);
    const auto mapped = [] { return mallinfo2().hblks; };
    struct Case {
        std::size_t bytes;
        bool mappedAlone;
    };
    // (A block not much larger than the bound may still come out of a free one in a heap.)
    for (const Case& c :
         {Case{mappedBlockBytes / 4, false}, Case{std::size_t{8} << 20, true}, Case{std::size_t{16} << 20, true}}) {
        const auto before = mapped();
        void* volatile block = std::malloc(c.bytes);
        EXPECT_EQ(mapped(), before + (c.mappedAlone ? 1 : 0)) << c.bytes << " bytes";
        std::free(block);
        // A mapped block goes back to the system as it is freed.
        EXPECT_EQ(mapped(), before) << c.bytes << " bytes";
    }
#endif
}
