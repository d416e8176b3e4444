#include "platform/buffer_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace QuarloCore;

TEST(BufferPool, ABufferGivenBackIsTakenAgainAndOnlySoManyWaitForReuse) {
    BufferPool pool(1000, 2);
    std::vector<BufferPool::Buffer> taken;
    std::set<const std::uint8_t*> first;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(pool.take());
        EXPECT_EQ(taken.back().span().size(), 1000u);
        first.insert(taken.back().data());
    }
    EXPECT_EQ(first.size(), 3u);
    taken.clear();
    EXPECT_EQ(pool.keptCount(), 2u);

    // The kept buffers come back before any new one is made; a moved buffer goes back once.
    BufferPool::Buffer again = pool.take();
    BufferPool::Buffer moved = std::move(again);
    EXPECT_TRUE(first.contains(moved.data()));
    EXPECT_TRUE(first.contains(pool.take().data()));
    EXPECT_EQ(pool.keptCount(), 1u);
    { BufferPool::Buffer gone = std::move(moved); }
    EXPECT_EQ(pool.keptCount(), 2u);
}

// The kernel copies a file's pages into a buffer that begins just past a page's start at a third
// of its speed; a block of a piece's size, which the allocator maps alone, begins so unless the
// pool places it on a page.
TEST(BufferPool, EachBufferBeginsOnAPage) {
    constexpr std::uintptr_t page = 4096;
    for (const std::size_t size : {std::size_t{1000}, std::size_t{256} << 10, std::size_t{4} << 20}) {
        BufferPool pool(size, 1);
        std::vector<BufferPool::Buffer> taken;
        for (int i = 0; i < 3; ++i) taken.push_back(pool.take());
        taken.clear();
        taken.push_back(pool.take()); // one kept and given again
        taken.push_back(pool.take());
        for (const auto& buffer : taken)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % page, 0u) << size << " bytes";
    }
}
