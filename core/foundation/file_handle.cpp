#include "foundation/file_handle.h"

#include <unistd.h>

namespace QuarloCore::FileHandle {

void closeQuietly(int descriptor) noexcept {
    if (descriptor < 0) return;
    // Not retried on EINTR: on Linux the descriptor is released even then.
    [[maybe_unused]] const int result = ::close(descriptor);
}

} // namespace QuarloCore::FileHandle
