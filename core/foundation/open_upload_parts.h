// The parts an open multipart upload has stored: a file uploading in parts is no object until
// its last part, so its parts tell when it was last written.
#pragma once

#include "foundation/bucket_types.h"
#include "platform/coroutine.h"

#include <chrono>
#include <optional>
#include <string>

namespace QuarloCore {

class Bucket;

// A time of the storage API's listings, with or without its milliseconds; none for other text.
std::optional<std::chrono::system_clock::time_point> storageTime(const std::string& text);

struct OpenUploadParts {
    // One page of a listing of an upload's parts: the newest time a part of it was stored, and
    // the part number marker of the next page when the listing is truncated.
    struct Page {
        std::optional<std::chrono::system_clock::time_point> lastStored;
        std::optional<std::string> next;
    };
    static Page parsePage(const Bytes& answer);

    // When the newest part of `upload` was stored, across the pages of its parts (at most the
    // bucket's page limit); none while it has none. Throws QuarloError::status(404) for an
    // upload that was completed or aborted, and the bucket's other errors, without retries.
    static Async<std::optional<std::chrono::system_clock::time_point>> lastStored(std::shared_ptr<Bucket> bucket,
                                                                                  MultipartUpload upload);
};

} // namespace QuarloCore
