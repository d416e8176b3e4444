// Uploading a built folder: the claim of the folder, then its files group after group under
// the site's upload limit, with progress and journal lines.
#include "foundation/bucket.h"
#include "foundation/folder_claim_mark.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "foundation/upload_journal.h"
#include "publishing/progress_ticker.h"
#include "publishing/publisher.h"

namespace QuarloCore {

namespace {

constexpr const char* masterPlaylist = "master.m3u8";
constexpr const char* dashManifest = "manifest.mpd";
constexpr const char* posterCopy = "poster.jpg";
constexpr double progressLogInterval = 15;

struct UploadTicks {
    UploadMeter meter;
    double nextLogTime = 0; // seconds into the upload when the next progress line is due

    UploadTicks() = default;
};

double secondsSince(ContinuousClock::time_point start) {
    return std::chrono::duration<double>(ContinuousClock::now() - start).count();
}

void report(const PublishProgressHandler& onProgress, const PublishProgress& progress) {
    if (onProgress) onProgress(progress);
}

void noteUpload(UploadJournal& journal, const std::string& text) {
    logUploadNotice(text);
    journal.record(text);
}

std::size_t countFiles(const std::vector<std::vector<UploadFile>>& groups) {
    std::size_t count = 0;
    for (const auto& group : groups) count += group.size();
    return count;
}

std::string startLine(std::size_t fileCount, std::uint64_t byteCount, const UploadOptions& options,
                      std::uint64_t limit) {
    return "upload started: " + std::to_string(fileCount) + " files, " + std::to_string(byteCount) + " bytes, " +
           std::to_string(options.concurrency) + " requests at a time, parts of " + std::to_string(options.partSize) +
           " bytes, " + "limit " + std::to_string(limit) + " bytes/s";
}

Published publishedFolder(const BuiltFolder& folder, const std::string& folderPrefix, std::size_t fileCount,
                          std::optional<double> rate) {
    Published published;
    published.folderPrefix = folderPrefix;
    published.hlsKey = folderPrefix + masterPlaylist;
    published.dashKey = folderPrefix + dashManifest;
    published.fileCount = static_cast<int>(fileCount);
    published.uploadedBytes = folder.byteCount;
    published.uploadRate = rate;
    published.poster = folder.built.poster;
    published.posterSelectionError = folder.built.posterSelectionError;
    published.metadata = folder.built.metadata;
    return published;
}

// The headers of a record that claims its folder: the mark, and the batch run of the claim.
ObjectHeaders claimMarked(ObjectHeaders headers, const FolderClaimMark& mark,
                          const std::optional<std::string>& batchRun) {
    headers = mark.marking(std::move(headers));
    if (batchRun) headers.metadata[batchRunMetadataName] = *batchRun;
    return headers;
}

// The upload list with the record's headers marked.
std::vector<std::vector<UploadFile>> markedRecord(std::vector<std::vector<UploadFile>> groups,
                                                  const std::string& folderPrefix, const FolderClaimMark& mark,
                                                  const std::optional<std::string>& batchRun) {
    for (auto& group : groups)
        for (auto& file : group)
            if (file.key == folderPrefix + VideoMetadata::fileName)
                file.headers = claimMarked(std::move(file.headers), mark, batchRun);
    return groups;
}

} // namespace

std::vector<std::vector<UploadFile>> Publisher::uploadGroups(const Built& built, const std::filesystem::path& directory,
                                                             const std::string& folderPrefix) {
    const auto file = [&](const std::string& name, const ObjectHeaders& headers) {
        return UploadFile{directory / name, folderPrefix + name, headers};
    };
    std::vector<std::string> playlists, dash, master;
    for (const auto& name : built.manifests) {
        if (name == masterPlaylist)
            master.push_back(name);
        else if (name == dashManifest)
            dash.push_back(name);
        else
            playlists.push_back(name);
    }
    std::vector<std::vector<UploadFile>> groups;
    groups.push_back(makeUploadFiles(built.media, directory, folderPrefix));
    if (built.poster)
        groups.push_back(
            {file(built.poster->name, ObjectHeaders::immutableJPEG()), file(posterCopy, ObjectHeaders::posterJPEG())});
    groups.push_back({file(VideoMetadata::fileName, ObjectHeaders::noCacheJSON())});
    groups.push_back(makeUploadFiles(playlists, directory, folderPrefix));
    groups.push_back(makeUploadFiles(dash, directory, folderPrefix));
    groups.push_back(makeUploadFiles(master, directory, folderPrefix));
    std::erase_if(groups, [](const auto& group) { return group.empty(); });
    return groups;
}

Async<Published> Publisher::upload(std::shared_ptr<BuiltFolder> folder, std::string folderName,
                                   std::shared_ptr<UploadJournal> journal, PublishProgressHandler onProgress,
                                   std::set<std::string> taken, std::function<void(const std::string&)> onClaimed,
                                   std::string wanted) const {
    co_await checkCancellation();
    const LiveFolderClaim claim;
    const ObjectHeaders claimHeaders = claimMarked(ObjectHeaders::noCacheJSON(), claim.mark(), settings_.batchRun);
    // The folder an earlier failed upload of this build left behind is written over; any other
    // folder is a new video's, claimed only while no other publish holds it.
    const bool resuming = folder->leftoverFolder(settings_.destination) == folderName;
    std::string folderPrefix = settings_.destination.folderPrefix(folderName);
    std::vector<std::vector<UploadFile>> groups = markedRecord(
        uploadGroups(folder->built, folder->directory, folderPrefix), folderPrefix, claim.mark(), settings_.batchRun);
    const std::size_t fileCount = countFiles(groups);
    noteUpload(*journal, startLine(fileCount, folder->byteCount, settings_.uploadOptions,
                                   settings_.limiter ? settings_.limiter->bytesPerSecond() : 0));

    UploadedFiles sent;
    std::optional<ClaimedFolder> claimed;
    std::exception_ptr failure;
    try {
        if (resuming) {
            claimed = co_await claimFolder(folder->built.metadata, folderName, std::nullopt, claimHeaders);
        } else {
            if (wanted.empty()) wanted = folderName;
            claimed = co_await claimNewFolder(folder->built.metadata, folderName, std::move(wanted), std::move(taken),
                                              journal, claimHeaders);
            if (claimed->name != folderName) {
                folderName = claimed->name;
                folderPrefix = claimed->prefix;
                groups = markedRecord(uploadGroups(folder->built, folder->directory, folderPrefix), folderPrefix,
                                      claim.mark(), settings_.batchRun);
            }
        }
        if (onClaimed) onClaimed(folderName);
        sent = co_await uploadFiles(groups, folder->byteCount, journal, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await cleanUpFailedUpload(failure, std::move(groups), folder, std::move(claimed), journal);
        std::rethrow_exception(failure);
    }
    folder->setLeftovers(std::nullopt);
    Published published = publishedFolder(*folder, folderPrefix, fileCount, sent.rate);
    published.folderName = std::move(folderName);
    co_return published;
}

Async<Publisher::ClaimedFolder> Publisher::claimNewFolder(VideoMetadata metadata, std::string folderName,
                                                          std::string wanted, std::set<std::string> taken,
                                                          std::shared_ptr<UploadJournal> journal,
                                                          ObjectHeaders headers) const {
    for (;;) {
        std::exception_ptr failure;
        try {
            co_return co_await claimFolder(metadata, folderName, WriteCondition::absent(), headers);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!QuarloError::caseOf<QuarloError::Conflict>(failure)) std::rethrow_exception(failure);
        // Another publish chose the same name while this one was building: the next free name for
        // the wanted one, so that a refused "clip-1" found for "clip" goes on with "clip-2".
        taken.insert(folderName);
        std::string next = co_await freeFolderName(wanted, taken, settings_.destination);
        noteUpload(*journal, "the folder " + folderName + " was taken by another publish; publishing as " + next);
        folderName = std::move(next);
    }
}

Async<Publisher::ClaimedFolder> Publisher::claimFolder(VideoMetadata metadata, std::string folderName,
                                                       std::optional<WriteCondition> condition,
                                                       ObjectHeaders headers) const {
    VideoMetadata minimal;
    minimal.details = metadata.details;
    minimal.created = metadata.created;
    minimal.updated = metadata.updated;
    ClaimedFolder claimed{folderName, settings_.destination.folderPrefix(folderName), minimal.jsonData(), ""};
    const std::string key = claimed.prefix + VideoMetadata::fileName;
    int attempts = 0;
    std::exception_ptr failure;
    try {
        const auto etag =
            co_await withRetries(settings_.uploadOptions.retryPolicy(), [&]() -> Async<std::optional<std::string>> {
                ++attempts;
                co_return co_await settings_.destination.bucket->putObject(key, RequestBody{claimed.claim}, headers,
                                                                           condition);
            });
        claimed.etag = etag.value_or("");
        co_return claimed;
    } catch (...) {
        failure = std::current_exception();
    }
    // A retried conditional claim is refused when an earlier attempt that seemed to fail was
    // stored after all: the claim found is then this one's own.
    if (attempts > 1 && QuarloError::caseOf<QuarloError::Conflict>(failure)) {
        const auto stored = co_await withRetries(settings_.uploadOptions.retryPolicy(),
                                                 [&] { return settings_.destination.bucket->getTaggedObject(key); });
        if (stored && stored->data == claimed.claim) {
            claimed.etag = stored->etag;
            co_return claimed;
        }
    }
    std::rethrow_exception(failure);
}

Async<UploadedFiles> Publisher::uploadFiles(std::vector<std::vector<UploadFile>> groups, std::uint64_t totalBytes,
                                            std::shared_ptr<UploadJournal> journal,
                                            PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    if (settings_.openUploads) co_await settings_.openUploads->abortUnfinished(settings_.destination.bucket);
    Uploader uploader(settings_.destination.bucket, settings_.limiter, settings_.uploadOptions, journal);
    uploader.record = settings_.openUploads;
    auto counter = std::make_shared<ByteCounter>(0);
    const auto start = ContinuousClock::now();
    report(onProgress, PublishProgress{.stage = PublishProgress::Stage::uploading,
                                       .stageFraction = 0,
                                       .uploadTotalBytes = totalBytes});

    std::function<void(UploadTicks&)> tick = [counter, start, totalBytes, journal, onProgress](UploadTicks& ticks) {
        const double elapsed = secondsSince(start);
        const std::uint64_t given = counter->value();
        const PublishProgress progress = ticks.meter.tick(given, totalBytes, elapsed);
        report(onProgress, progress);
        if (ticks.nextLogTime > elapsed) return;
        ticks.nextLogTime = elapsed + progressLogInterval;
        const std::string rate = progress.uploadRate
                                     ? std::to_string(static_cast<std::uint64_t>(*progress.uploadRate)) + " bytes/s"
                                     : std::string("rate not known");
        noteUpload(*journal, "upload progress: " + std::to_string(given) + " bytes given now, " +
                                 std::to_string(progress.uploadedBytes) + " reported, of " +
                                 std::to_string(totalBytes) + ", " + rate);
    };
    std::function<Async<void>()> work = [&]() -> Async<void> {
        for (const auto& group : groups) co_await uploader.uploadAll(group, counter);
    };
    UploadTicks ticks;
    co_await withTicker(std::move(ticks), tick, work);

    const double seconds = secondsSince(start);
    UploadedFiles sent;
    sent.bytes = totalBytes;
    if (seconds > 0 && totalBytes > 0) sent.rate = static_cast<double>(totalBytes) / seconds;
    noteUpload(*journal,
               "upload ended: " + std::to_string(totalBytes) + " bytes in " + formattedNumber("%.1f", seconds) + " s");
    report(onProgress, PublishProgress{.stage = PublishProgress::Stage::uploading,
                                       .stageFraction = 1,
                                       .stageETA = 0.0,
                                       .totalETA = 0.0,
                                       .uploadedBytes = totalBytes,
                                       .uploadTotalBytes = totalBytes,
                                       .uploadRate = sent.rate});
    co_return sent;
}

} // namespace QuarloCore
