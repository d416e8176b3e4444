// What the batch engine runs: its items and sources, the run's configuration and context,
// what a source hands over to build one video, the phases of an item in flight and the
// hand-over from the build to the upload.
#pragma once

#include "batch/bulk_reference_index.h"
#include "batch/bulk_row_decision.h"
#include "batch/bulk_row_outcome.h"
#include "foundation/batch_run_kind.h"
#include "foundation/message_error.h"
#include "library/library.h"
#include "library/library_video.h"
#include "library/video_metadata.h"
#include "media/audio_loudness.h"
#include "media/poster.h"
#include "media/subtitle_file.h"
#include "publishing/publish_progress.h"
#include "publishing/replacement.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <concepts>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

class BuiltAudio;
class BuiltFolder;
class Publisher;

// One item of a batch: its position in its source (distinct within a run) and the text that
// ties it to its video folder (a sheet's reference column, "vimeo:" + a Vimeo video id), as
// fields or as functions (batchItemIndex, batchItemReference).
template <class T>
concept BatchItem = std::equality_comparable<T> && requires(const T& item) {
    { batchItemIndex(item) } -> std::convertible_to<int>;
    { batchItemReference(item) } -> std::convertible_to<std::optional<std::string>>;
};

// Where a batch's items come from and where their progress is recorded. Beside these the
// engine calls the source's `resume` (what an earlier run left for an item: a BatchResume) and
// `prepare` (a BatchPreparedItem, reporting a download fraction). Both marks run under the run
// state's lock; a source takes its own lock inside them, never the other way round.
template <class S>
concept BatchSource =
    BatchItem<typename S::Item> &&
    requires(S& source, const typename S::Item& item, const std::string& folder, const BulkRowOutcome& outcome) {
        { source.kind() } -> std::same_as<BatchRunKind>;
        // The item's upload into the folder begins; whether it replaces a published video.
        source.markStarted(item, folder, true);
        source.markFinished(item, outcome);
    };

// What a run does with an item whose video the site already has.
enum class ReimportMode { skip, videoAndAudio, audioOnly };
std::string_view toString(ReimportMode mode);

// The replacement rule of a row that the sheet does not resume otherwise: none for skip,
// ifPublished for the two re-imports.
BulkReplacement replacementFor(ReimportMode mode);

// A source's verdict on what an earlier run left for an item.
struct BatchResume {
    // An earlier run completed it: the run records this outcome and publishes nothing.
    struct Finished {
        BulkRowOutcome outcome;
        bool operator==(const Finished&) const = default;
    };
    // To be processed; the rule goes to the reference decision.
    struct Start {
        BulkReplacement replacement;
        bool operator==(const Start&) const = default;
    };
    std::variant<Finished, Start> value;
    bool operator==(const BatchResume&) const = default;

    static BatchResume finished(BulkRowOutcome outcome) { return {Finished{std::move(outcome)}}; }
    static BatchResume start(BulkReplacement replacement) { return {Start{std::move(replacement)}}; }
};

// The phases of an item in flight, in order.
enum class BatchPhase { preparing, downloading, waitingForReference, building, waitingForUpload, uploading };
std::string_view toString(BatchPhase phase);

// What progress shows of an item in flight.
template <BatchItem Item>
struct BatchActiveItem {
    Item item;
    BatchPhase phase = BatchPhase::preparing;
    std::optional<std::string> folder; // published into or replaced, once known
    bool isReplacement = false;
    std::optional<double> downloadFraction;  // 0 to 1 while the source downloads
    std::optional<PublishProgress> progress; // the publisher's, of the build or the upload
    bool operator==(const BatchActiveItem&) const = default;

    // (item, preparing, none, false, none, none).
    explicit BatchActiveItem(Item item) : item(std::move(item)) {}
};

// What a run reads once at its start.
struct BatchContext {
    Library library;
    boost::urls::url pageBase;
    std::map<std::string, LibraryVideo> videos;             // every video read, by folder key
    AudioLoudness audioLoudness = AudioLoudness::broadcast; // the site's, for every new build
    std::optional<std::string> batchRun;                    // the id of the run's lease
};

// What a source hands the run to build one video.
struct BatchPreparedItem {
    std::filesystem::path source;
    std::optional<std::string> title;
    std::optional<std::string> name; // the wanted folder name; else made from the file name
    std::optional<std::string> description;
    VideoVisibility visibility = VideoVisibility::public_;
    std::optional<Timestamp> created;
    std::vector<SubtitleTrack> subtitles;
    std::optional<PosterReview> review;
    // Releases what the source made for the item; called once, when the build step ends.
    std::function<void()> discard;
};

// The error with which a source or the run fails one item with a text of its own.
class BatchItemFailure : public MessageError {
public:
    using MessageError::MessageError;
};

// The error with which a source ends the whole run at one item, where every item that follows
// would fail alike (a token that the service no longer takes): the run stops with its text, rather
// than failing the items one after another.
class BatchRunFailure : public MessageError {
public:
    using MessageError::MessageError;
};

// A full build of a video folder, or new audio renditions for an audio-only re-import.
struct BatchBuild {
    std::variant<std::shared_ptr<BuiltFolder>, std::shared_ptr<BuiltAudio>> value;

    static BatchBuild folder(std::shared_ptr<BuiltFolder> built) { return {std::move(built)}; }
    static BatchBuild audio(std::shared_ptr<BuiltAudio> built) { return {std::move(built)}; }
};

// The hand-over from the build step to the upload task of one item.
template <BatchItem Item>
struct BatchUploadJob {
    Item item;
    std::string folder; // the folder name uploaded into (not the key)
    BatchBuild built;
    std::optional<ReplacementTarget> target; // none for a new video
    std::string wantedFolder;                // the name `folder` was found for; empty for a replacement
};

// The page address of a published folder: pageBase with the last non-empty piece of `folder`
// (split at "/"; the folder text itself when there is none) appended as one path segment.
boost::urls::url pageURL(std::string_view folder, const boost::urls::url& pageBase);

} // namespace QuarloCore
