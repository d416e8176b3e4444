#include "common/process_allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Quarlo {

void configureProcessAllocator() {
#if defined(__GLIBC__)
    // No block is small enough for a fast bin.
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace Quarlo
