// The process allocates with jemalloc as the program sets it, and the pages of what is freed go
// back to the system without being asked for, also when another thread made the blocks. Where
// glibc's allocator is used: small blocks freed once it is configured are joined at once (none
// waits in a fast bin for a later call to join them all), and blocks of a picture's size are
// mapped one by one and given back when they are freed, also after a larger block was freed.
#include "common/process_allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Quarlo;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARLO_SANITIZER_ALLOCATOR 1
#endif
#endif

TEST(ProcessAllocator, MallocIsJemallocStartedWithTheProgramsSettings) {
    if (!allocatesWithJemalloc()) GTEST_SKIP() << "built without jemalloc (as the sanitizers' builds are)";
    // The settings were read: freed pages go back at once (jemalloc's own keep them 10 s).
    EXPECT_EQ(jemallocFigure("opt.dirty_decay_ms"), 0);
    EXPECT_EQ(jemallocFigure("opt.muzzy_decay_ms"), 0);
    EXPECT_EQ(jemallocFigure("opt.background_thread"), 0);
    EXPECT_EQ(jemallocFigure("no.such.figure"), std::nullopt);
    // The blocks of malloc, new and the libraries are jemalloc's, not glibc's (which a library
    // linked before it would give).
    // (This thread's own counts: other threads of the program allocate and free meanwhile.)
    const auto allocated = [] { return jemallocFigure("thread.allocated").value_or(0); };
    const auto freed = [] { return jemallocFigure("thread.deallocated").value_or(0); };
    const std::int64_t allocatedBefore = allocated(), freedBefore = freed();
    constexpr std::size_t bytes = std::size_t{8} << 20;
    void* volatile block = std::malloc(bytes);
    EXPECT_GE(allocated(), allocatedBefore + static_cast<std::int64_t>(bytes));
    std::free(block);
    EXPECT_GE(freed(), freedBefore + static_cast<std::int64_t>(bytes));
    EXPECT_GT(allocatedBytes().value_or(0), 0U);
}

TEST(ProcessAllocator, PagesFreedOnTheMainThreadGoBackToTheSystemByThemselves) {
    if (!allocatesWithJemalloc()) GTEST_SKIP() << "built without jemalloc (as the sanitizers' builds are)";
    configureProcessAllocator();
    const auto resident = [] { return jemallocFigure("stats.resident").value_or(0); };
    const std::int64_t before = resident();
    // Thumbnails' pixels (20 KB), framed tiles and decoded posters (up to 4 MB) made on another
    // thread, as the image threads make them, touched, and freed on this thread.
    std::vector<void*> blocks;
    std::int64_t made = 0;
    std::thread([&blocks, &made] {
        for (int i = 0; i < 4'000; ++i) {
            const std::size_t size = i % 100 == 0 ? std::size_t{4} << 20 : std::size_t{20} << 10;
            void* block = std::malloc(size);
            std::memset(block, 0x5a, size);
            blocks.push_back(block);
            made += static_cast<std::int64_t>(size);
        }
    }).join();
    EXPECT_GE(resident(), before + made);
    for (void* block : blocks) std::free(block);
    // As they are freed, without returnFreedMemorySoon, which does nothing here. (The wait is
    // for a machine so loaded that the figures' refresh comes late; it ends at once otherwise.)
    returnFreedMemorySoon();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resident() > before + (std::int64_t{8} << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(resident(), before + (std::int64_t{8} << 20))
        << "of " << (made >> 20) << " MB freed, " << ((resident() - before) >> 20) << " MB stayed";
}

TEST(ProcessAllocator, SmallBlocksFreedAfterwardsWaitInNoFastBin) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    if (allocatesWithJemalloc()) GTEST_SKIP() << "the allocator is jemalloc";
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

TEST(ProcessAllocator, BlocksOfAPicturesSizeAreMappedOneByOneAfterALargerOneWasFreed) {
#if !defined(__GLIBC__) || defined(QUARLO_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    if (allocatesWithJemalloc()) GTEST_SKIP() << "the allocator is jemalloc";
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
