#include "batch/batch_run.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "platform/errors.h"
#include "site/site_settings.h"

namespace QuarloCore {

namespace BatchMessages {
const std::string_view notFound =
    "Quarlo did not re-import this video, because the site no longer has it. A person can have deleted the video, "
    "or changed its reference. To publish it as a new video, start again with \u201CSkip\u201D.";
const std::string_view referenceNotFinished =
    "Another row with the same reference did not finish, so Quarlo did not publish this row.";
std::string publishUnderWay(std::string_view folder) {
    return "Another publish of this reference is under way in \u201C" + std::string(folder) +
           "\u201D, so Quarlo left that folder alone and did not publish this one. Run it again once that publish "
           "has finished.";
}
} // namespace BatchMessages

namespace {

std::string folderKeyOf(const LibraryVideo& video) {
    std::string key = video.prefix;
    if (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

// The text of the first failure, with its description in parentheses.
std::optional<std::string>
firstProblem(std::initializer_list<std::pair<const std::exception_ptr*, std::string_view>> steps) {
    for (const auto& [failure, text] : steps)
        if (*failure) return std::string(text) + "(" + errorDescription(*failure) + ")";
    return std::nullopt;
}

} // namespace

void checkUnreadableFolders(const std::vector<LibraryVideo>& videos, std::string_view kindName) {
    const LibraryVideo* first = nullptr;
    std::string reason;
    int count = 0;
    for (const auto& video : videos) {
        const auto* unreadable = std::get_if<LibraryVideo::MetadataFile::Unreadable>(&video.metadataFile.value);
        if (!unreadable) continue;
        if (count++ == 0) {
            first = &video;
            reason = unreadable->reason;
        }
    }
    if (!first) return;
    std::string folders = "the folder \u201C" + folderKeyOf(*first) + "\u201D";
    if (count > 1) folders += " and " + std::to_string(count - 1) + " other folder(s)";
    throw QuarloError::metadata("The " + std::string(kindName) + " did not start. In the bucket, " + folders +
                                " has a video.json that this version of Quarlo cannot read: " + reason +
                                " Quarlo cannot see the reference of such a folder, so it could publish a duplicate. "
                                "Update Quarlo, then start the " +
                                std::string(kindName) + " again.");
}

std::string batchFolderKey(std::string_view prefix, std::string_view folderName) {
    std::string key = std::string(prefix) + std::string(folderName) + "/";
    key.pop_back();
    return key;
}

BatchContext makeBatchContext(Library library, boost::urls::url pageBase, const std::vector<LibraryVideo>& videos,
                              AudioLoudness audioLoudness) {
    std::map<std::string, LibraryVideo> byKey;
    for (const auto& video : videos) byKey.emplace(folderKeyOf(video), video);
    return BatchContext{std::move(library), std::move(pageBase), std::move(byKey), audioLoudness};
}

std::vector<BulkBucketFolder> bulkFolders(const std::vector<LibraryVideo>& videos) {
    std::vector<BulkBucketFolder> folders;
    folders.reserve(videos.size());
    for (const auto& video : videos)
        if (auto folder = bulkFolder(video)) folders.push_back(std::move(*folder));
    return folders;
}

Async<AudioLoudness> readSiteLoudness(Library library, RetrySleep sleep) {
    const auto bucket = library.destination.bucket;
    const auto settings = co_await withRetries(
        library.retryPolicy(), [&] { return SiteSettings::read(bucket); }, {}, std::move(sleep));
    co_return settings ? settings->audioLoudness : AudioLoudness::broadcast;
}

std::optional<std::string> replacementProblem(const VideoReplacement& replacement) {
    return firstProblem({
        {&replacement.metadataFailure,
         "The new video plays, but the library and the page can still show the old poster and the old duration. "
         "The files of the old video stay in the folder. Re-import the video again to finish. "},
        {&replacement.fixedPosterFailure,
         "The new video plays, but a site that uses the poster.jpg address of the video can still show the old "
         "poster. Re-import the video again to finish. "},
        {&replacement.oldFilesFailure,
         "The new video plays, but some files of the old video stay in the folder. A person who knows their "
         "addresses can still download them. Re-import the video again to remove them. "},
    });
}

std::optional<std::string> replacementProblem(const AudioReplacement& replacement) {
    return firstProblem({
        {&replacement.metadataFailure,
         "The new audio plays, but the library can still show the old audio loudness. Re-import the audio again "
         "to finish. "},
        {&replacement.oldFilesFailure,
         "The new audio plays, but some files of the old audio stay in the folder. Re-import the audio again to "
         "remove them. "},
    });
}

Async<std::optional<Poster>> keptPoster(std::optional<Poster> current, PosterProposal proposal) {
    if (current) co_return current;
    co_return proposal.selection.poster;
}

namespace detail {

Async<std::optional<std::string>> itemFailureMessage(std::exception_ptr error) {
    // A lost lease ends the run, not the item; so does a failure that every item would share.
    if (QuarloError::caseOf<QuarloError::BatchRunLost>(error) || errorAs<BatchRunFailure>(error))
        std::rethrow_exception(error);
    if (isCancellation(error) || co_await isCancelled()) co_return std::nullopt;
    co_return errorDescription(error);
}

Async<std::string> itemFailureText(std::exception_ptr error) {
    std::optional<std::string> message = co_await itemFailureMessage(std::move(error));
    if (!message) throw CancellationError();
    co_return std::move(*message);
}

} // namespace detail

} // namespace QuarloCore
