// How the process's allocator keeps what is freed, set once at start-up before the first window,
// and the return of freed memory to the system after a window closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Quarlo {

// The programs that hold the application (the application, its preview, its tests and
// benchmarks) allocate with jemalloc, linked in; the sanitizers' builds keep the sanitizer's
// allocator, and a build without jemalloc keeps glibc's, set as described below.
//
// jemalloc, as this program starts it (allocatorSettings): the pages of what is freed go back to
// the system at once (a block of 16 KB and more as it is freed, the page of smaller ones once
// none on it is in use), on the thread that frees it; the transfers' buffers are kept for reuse
// (platform/buffer_pool.h), so an upload gives back and faults in no more than with glibc's.
// Threads allocate from arenas of their own (four per processor, so the program's threads seldom
// share one), and a small block freed on another thread than the one that made it goes into the
// freeing thread's cache; a large one takes its arena's lock for a moment (12–33 waits in three
// passes of the library window's benchmark). With glibc's heaps the main thread waited on their
// locks thousands of times a scroll (a thumbnail made on an image thread, a load's task made on
// a core thread, freed on the main thread, while those threads held the main thread's heap to
// free blocks it made), for gaps of 13–25 ms with no work in them.
//
// glibc, where jemalloc is not linked: small blocks that are freed are joined with their free
// neighbours at once rather than kept in glibc's fast bins (a fast bin defers that join until
// some later allocation or free of a large block, which then joins every small block freed
// since, in one go: after a window over thousands of rows is freed, a part per turn, that one
// call took 15–25 ms of the main thread's turn), and blocks of mappedBlockBytes and more are
// mapped one by one and unmapped when they are freed: glibc starts so, but raises that bound, up
// to 32 MB, each time a mapped block is freed; from then on the pictures came from the heaps of
// the threads that made them, between smaller blocks that outlive them, and a scroll through
// thousands of posters left each image thread's heap with megabytes that were free but never
// given back. The buffers of the upload and download paths are of that size and are kept for
// reuse (platform/buffer_pool.h), so a transfer maps nothing per piece.
//
// Called first in main.
void configureProcessAllocator();

// With glibc's allocator, blocks of this size and larger that no free block of a heap holds are
// mapped from the system one by one and given back to it when they are freed.
inline constexpr std::size_t mappedBlockBytes = std::size_t{64} << 10;

// jemalloc's settings as this program starts it, read by jemalloc before main
// (`MALLOC_CONF` in the environment comes after them).
inline constexpr const char* allocatorSettings = "dirty_decay_ms:0,muzzy_decay_ms:0";

// Whether the process allocates with jemalloc.
bool allocatesWithJemalloc();

// One of jemalloc's figures or options ("stats.resident", "opt.dirty_decay_ms",
// "background_thread"; a yes or no as 1 or 0), its statistics brought up to date first; nothing
// where the allocator is not jemalloc or has no such name.
std::optional<std::int64_t> jemallocFigure(const std::string& name);

// The bytes the allocator has handed out and not had back: with glibc's allocator those of its
// heaps, without the large blocks it maps one by one; nothing under another allocator.
std::optional<std::size_t> allocatedBytes();

// Gives the memory the process has freed back to the system at once, on the calling thread: with
// glibc's allocator every heap is trimmed, with jemalloc every arena's free pages are purged.
// It holds each heap's or arena's lock in turn (with glibc's, 10–45 ms after a window of
// posters); measurements call it, the main thread never does.
void returnFreedMemoryNow();

// Gives the memory the process has freed back to the system a little later, once what a closed
// window held has been freed over the turns after it (common/gradual_release.h). Main thread.
//
// jemalloc gives freed pages back by itself (configureProcessAllocator), so this does nothing
// there. glibc keeps the free memory within its heaps for later allocations, and gives back only
// what lies at the top of one: after a window over thousands of posters the process stayed
// hundreds of megabytes larger than what it used. The return runs on a thread of Qt's pool, not
// the main thread's turn; the calls made before it starts share it. It holds each heap's lock in
// turn, the main thread's too, for 10–45 ms in all, so it waits for a quarter second in which
// the main thread was on the processor for less than a twentieth of it (no scroll, load or
// window being built), for at most half a minute.
void returnFreedMemorySoon();

} // namespace Quarlo
