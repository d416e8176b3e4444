#include "batch/bulk_bucket_folder.h"

namespace QuarloCore {

std::optional<BulkBucketFolder> bulkFolder(const LibraryVideo& video) {
    const auto* record = video.metadata();
    if (!record) return std::nullopt;
    return BulkBucketFolder{video.folderPath(), record->details.reference, video.isComplete,
                            record->assumedAudioLoudness()};
}

} // namespace QuarloCore
