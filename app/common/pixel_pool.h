// Pixels of the pictures that the image threads make and the main thread keeps and lets go of
// (thumbnails, framed posters), in buffers mapped from the system and kept for reuse rather
// than in the allocator's heaps.
//
// A picture freed by the main thread was made on an image thread: the free of a small one
// waited for that thread's heap lock, the free of a large one (mapped alone, see
// configureProcessAllocator) unmapped it and waited for the process's memory-map lock behind
// the image threads' maps and page faults, and a scroll's frames held those waits. Giving a
// buffer back here holds only the pool's lock, for a push onto a list.
//
// Buffers come in sizes of a few steps per doubling, so that pictures of nearly one size share
// them; a buffer is at most an eighth larger than its picture and a header. The pool keeps at
// most keptPixelBytes of free buffers beyond what was given back since the last take: the
// threads that take a buffer unmap what is over that, and releasePooledPixels all of it.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

namespace Quarlo {

// Free buffers that a take leaves waiting for reuse.
inline constexpr std::size_t keptPixelBytes = std::size_t{8} << 20;

// An image of `size` and `format` whose pixels lie in a buffer of the pool, as its last user left
// them; a null image when `size` is empty. A picture too large for the pool, or one the system
// has no memory for, comes from the allocator as any other. Any thread; the main thread only
// where it cannot hand the work to an image thread (a take may map a buffer).
QImage pooledImage(QSize size, QImage::Format format);

// A copy of `image`, its pixels in a buffer of the pool (as pooledImage), its colour table,
// resolution and texts as they are; a null image when `image` is null.
QImage pooledCopy(const QImage& image);

// The free buffers the pool keeps, and how many bytes they map.
struct PooledPixels {
    std::size_t buffers = 0;
    std::size_t bytes = 0;
};
PooledPixels keptPooledPixels();

// Gives every free buffer back to the system. Away from the main thread (the return of freed
// memory, returnFreedMemorySoon, calls it).
void releasePooledPixels();

} // namespace Quarlo
