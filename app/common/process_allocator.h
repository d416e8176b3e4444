// How the process's allocator keeps what is freed, set once at start-up before the first window,
// and the return of freed memory to the system after a window closed.
#pragma once

#include <cstddef>

namespace Quarlo {

// Blocks of this size and larger that no free block of a heap holds are mapped from the system
// one by one and given back to it when they are freed (see configureProcessAllocator).
inline constexpr std::size_t mappedBlockBytes = std::size_t{64} << 10;

// Small blocks that are freed are joined with their free neighbours at once rather than kept
// in glibc's fast bins. A fast bin defers that join until some later allocation or free of a
// large block, which then joins every small block freed since, in one go: after a window over
// thousands of rows is freed, a part per turn, that one call took 15–25 ms of the main
// thread's turn. Joined at once, each free costs a little more and no turn pays for the others.
// The thread caches of recently freed blocks stay as they are.
//
// Blocks of mappedBlockBytes and more (the pixels of a thumbnail or of a framed tile, a decoded
// poster, the arrays of a long list) that no free block of a heap holds are mapped one by one,
// and unmapped when they are freed.
// glibc starts so, but raises that bound, up to 32 MB, each time a mapped block is freed; from
// then on the pictures came from the heaps of the threads that made them, between smaller
// blocks that outlive them. A scroll through thousands of posters left each image thread's heap
// with megabytes that were free but never given back, and after the heaps were trimmed each
// later window still kept some of them. The pictures of a row (96 × 54 pixels at one device
// pixel a point, 20 KB), the texts and the rows stay below the bound, so a scroll maps nothing
// per row. The buffers of the upload and download paths are of that size and are kept for
// reuse (platform/buffer_pool.h), so a transfer maps nothing per piece.
//
// Called first in main; it does nothing where the allocator is not glibc's.
void configureProcessAllocator();

// Gives the memory the process has freed back to the system a little later, once what a closed
// window held has been freed over the turns after it (common/gradual_release.h). glibc keeps
// the free memory within its heaps for later allocations, and gives back only what lies at
// the top of one: after a window over thousands of posters the process stayed hundreds of
// megabytes larger than what it used. The return runs on a thread of Qt's pool, not the main
// thread's turn; the calls made before it starts share it. It holds each heap's lock in turn,
// the main thread's too, for 10–45 ms in all, so it waits for a quarter second in which the
// main thread was on the processor for less than a twentieth of it (no scroll, load or
// window being built), for at most half a minute. Main thread; nothing where the allocator is
// not glibc's.
void returnFreedMemorySoon();

} // namespace Quarlo
