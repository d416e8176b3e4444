// The lock of a small record file of this computer (open uploads, pending switches): an
// exclusive lock on a file beside it, held while the record is read and written, by the
// processes and threads that share the record.
#pragma once

#include <filesystem>
#include <string_view>

namespace QuarloCore {

class RecordFileLock {
public:
    // Makes the record's folder when needed and waits for the lock; throws
    // std::filesystem::filesystem_error, naming `what`, when the lock file cannot be opened or locked.
    RecordFileLock(const std::filesystem::path& record, std::string_view what);
    ~RecordFileLock();
    RecordFileLock(const RecordFileLock&) = delete;
    RecordFileLock& operator=(const RecordFileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace QuarloCore
