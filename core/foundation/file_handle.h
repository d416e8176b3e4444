// Closing the files that the core library opens for reading.
#pragma once

namespace QuarloCore::FileHandle {

// Closes an open file descriptor; a failure to close is dropped.
void closeQuietly(int descriptor) noexcept;

} // namespace QuarloCore::FileHandle
