// How the process's allocator keeps what is freed, set once at start-up before the first window.
#pragma once

namespace Quarlo {

// Small blocks that are freed are joined with their free neighbours at once rather than kept
// in glibc's fast bins. A fast bin defers that join until some later allocation or free of a
// large block, which then joins every small block freed since, in one go: after a window over
// thousands of rows is freed, a part per turn, that one call took 15–25 ms of the main
// thread's turn. Joined at once, each free costs a little more and no turn pays for the others.
// The thread caches of recently freed blocks stay as they are. Called first in main; it does
// nothing where the allocator is not glibc's.
void configureProcessAllocator();

} // namespace Quarlo
