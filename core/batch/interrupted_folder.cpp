#include "batch/interrupted_folder.h"

#include "foundation/bucket.h"
#include "foundation/open_upload_parts.h"
#include "foundation/quarlo_error.h"
#include "publishing/publisher.h"

#include <algorithm>

namespace QuarloCore {

bool noPublishCanWrite(const InterruptedFolderFacts& facts, std::chrono::seconds quiet,
                       const std::optional<std::string>& heldBatchRun) {
    if (heldBatchRun && facts.batchRun && *facts.batchRun != *heldBatchRun) return true;
    if (facts.mark) {
        if (const auto ended = facts.mark->hasEnded()) return *ended;
    }
    if (!facts.lastWrite || !facts.now) return false;
    return *facts.now - *facts.lastWrite >= quiet;
}

Async<InterruptedFolderDeletion> deleteInterruptedFolder(Library library, LibraryVideo video,
                                                         std::chrono::seconds quiet,
                                                         std::optional<std::string> heldBatchRun) {
    const auto bucket = library.destination.bucket;
    const std::string recordKey = video.metadataKey();
    const std::optional<ObjectInfo> record = co_await library.retrying([&] { return bucket->objectInfo(recordKey); });
    const auto pages = co_await library.retrying([&] { return bucket->listPages(video.prefix); });
    InterruptedFolderFacts facts;
    bool empty = true;
    for (const auto& page : pages)
        for (const auto& object : page.objects) {
            empty = false;
            if (object.key == video.hlsKey()) co_return InterruptedFolderDeletion::underWay;
            if (object.lastModified)
                facts.lastWrite = std::max(facts.lastWrite.value_or(*object.lastModified), *object.lastModified);
        }
    // A file still uploading in parts is no object yet: its newest part counts as a write.
    const auto uploads = co_await library.retrying([&] { return bucket->listMultipartUploads(video.prefix); });
    for (const auto& open : uploads) {
        empty = false;
        std::optional<std::chrono::system_clock::time_point> written;
        bool ended = false;
        try {
            written = co_await library.retrying([&] { return OpenUploadParts::lastStored(bucket, open.upload); });
        } catch (const QuarloError& error) {
            const auto* status = error.as<QuarloError::Status>();
            if (!status || status->code != 404) throw;
            ended = true;
        }
        // Completed or aborted since the listing: its file, if any, is newer than the listing.
        if (ended) co_return InterruptedFolderDeletion::underWay;
        if (!written) written = open.initiated;
        if (written) facts.lastWrite = std::max(facts.lastWrite.value_or(*written), *written);
    }
    std::optional<WriteCondition> condition;
    if (record) {
        if (!record->etag) co_return InterruptedFolderDeletion::underWay;
        facts.mark = FolderClaimMark::of(*record);
        if (const auto run = record->metadata.find(batchRunMetadataName); run != record->metadata.end())
            facts.batchRun = run->second;
        if (record->lastModified)
            facts.lastWrite = std::max(facts.lastWrite.value_or(*record->lastModified), *record->lastModified);
        facts.now = record->answered;
        if (!noPublishCanWrite(facts, quiet, heldBatchRun)) co_return InterruptedFolderDeletion::underWay;
        condition = WriteCondition::unchanged(*record->etag);
    } else {
        // No record: nothing claims the folder, and a publish that claims it now wins.
        if (empty) co_return InterruptedFolderDeletion::gone;
        condition = WriteCondition::absent();
    }

    // This operation's claim, so that no publish takes the folder while it goes.
    const LiveFolderClaim self;
    const ObjectHeaders headers = self.mark().marking(ObjectHeaders::noCacheJSON());
    const Bytes data = video.metadata() ? video.metadata()->jsonData() : VideoMetadata().jsonData();
    int attempts = 0;
    std::exception_ptr failure;
    try {
        co_await library.retrying([&]() -> Async<void> {
            ++attempts;
            co_await bucket->putObject(recordKey, RequestBody{data}, headers, condition);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!QuarloError::caseOf<QuarloError::Conflict>(failure)) std::rethrow_exception(failure);
        // A retried claim is refused when an attempt that seemed to fail was stored after all.
        std::optional<ObjectInfo> stored;
        if (attempts > 1) stored = co_await library.retrying([&] { return bucket->objectInfo(recordKey); });
        if (!stored || FolderClaimMark::of(*stored) != self.mark()) co_return InterruptedFolderDeletion::underWay;
    }
    // The claim written above is what tells other computers that the folder goes.
    co_await library.deleteFolder(video);
    co_return InterruptedFolderDeletion::deleted;
}

} // namespace QuarloCore
