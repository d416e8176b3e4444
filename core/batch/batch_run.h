// The batch engine: one run over a batch source under the site's batch-run lease. The run
// reads the library and the site settings once, then works its items one at a time (resume,
// decision, preparation, inspection, build) while the upload of the item before runs beside
// it, and records every item's outcome at its source and in the run state.
#pragma once

#include "batch/batch_item.h"
#include "batch/batch_run_lease.h"
#include "batch/batch_run_state.h"
#include "batch/bulk_reference_index.h"
#include "batch/interrupted_folder.h"
#include "foundation/upload_journal.h"
#include "library/library.h"
#include "library/library_video.h"
#include "library/naming.h"
#include "media/built_audio.h"
#include "platform/async.h"
#include "platform/child_task.h"
#include "publishing/audio_replacement.h"
#include "publishing/publish_preview.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace QuarloCore {

// Reports of a source's download, as a fraction from 0 to 1 or none when it cannot tell.
using BatchDownloadProgress = std::function<void(std::optional<double>)>;

// A source the engine can run: beside its kind and its marks, the folders its items hold at
// the start, what an earlier run left for an item, and the file to build for an item.
template <class S>
concept RunnableBatchSource =
    BatchSource<S> && requires(S& source, const std::vector<typename S::Item>& items, const typename S::Item& item,
                               const BatchContext& context, ReimportMode mode, BatchDownloadProgress progress) {
        { source.reservedFolders(items, context) } -> std::same_as<std::map<int, std::string>>;
        { source.resume(item, mode, context) } -> std::same_as<Async<BatchResume>>;
        { source.prepare(item, true, progress) } -> std::same_as<Async<BatchPreparedItem>>;
    };

// What the item loop hands the preparing stage for an item that needs work.
struct BatchItemPlan {
    // A new video, after deleting the interrupted folders (keys, in order) of its reference.
    struct Publish {
        std::vector<std::string> interruptedFolders;
        bool operator==(const Publish&) const = default;
    };
    // The media of the published video in the folder (a key) are replaced.
    struct Replace {
        std::string folder;
        bool operator==(const Replace&) const = default;
    };
    std::variant<Publish, Replace> value;
    bool operator==(const BatchItemPlan&) const = default;

    static BatchItemPlan publish(std::vector<std::string> interruptedFolders) {
        return {Publish{std::move(interruptedFolders)}};
    }
    static BatchItemPlan replace(std::string folder) { return {Replace{std::move(folder)}}; }
};

namespace BatchMessages {
// The item needed a published video the site no longer has.
extern const std::string_view notFound;
// The item waited for another item of its reference and nothing was left to wait for.
extern const std::string_view referenceNotFinished;
// Another publish of the item's reference is still writing the folder (a key).
std::string publishUnderWay(std::string_view folder);
} // namespace BatchMessages

// The start check: throws QuarloError::metadata naming the first folder whose "video.json"
// this version cannot read (and how many more there are), with `kindName` ("bulk upload",
// "Vimeo sync") in the message.
void checkUnreadableFolders(const std::vector<LibraryVideo>& videos, std::string_view kindName);

// The folder key of a folder name: the destination prefix and the name.
std::string batchFolderKey(std::string_view prefix, std::string_view folderName);

// The context of a run from the library it read: the videos by folder key.
BatchContext makeBatchContext(Library library, boost::urls::url pageBase, const std::vector<LibraryVideo>& videos,
                              AudioLoudness audioLoudness);
// The reference index's folders: every video with a readable "video.json", in order.
std::vector<BulkBucketFolder> bulkFolders(const std::vector<LibraryVideo>& videos);

// The site's loudness from the site settings file, read with the library's retry rule;
// broadcast when the bucket has none. Settings that do not decode throw at once.
Async<AudioLoudness> readSiteLoudness(Library library, RetrySleep sleep = continuousSleep);

// The problem text of a replacement that plays the new media but failed a later step; none
// when every step succeeded.
std::optional<std::string> replacementProblem(const VideoReplacement& replacement);
std::optional<std::string> replacementProblem(const AudioReplacement& replacement);

// The poster a re-import keeps: the folder's current one, else the automatic choice.
Async<std::optional<Poster>> keptPoster(std::optional<Poster> current, PosterProposal proposal);

namespace detail {

// The error of a failed step as the item's message, or none for a cancellation (the error
// itself, or any error while the task is cancelled); a lost lease is thrown again.
Async<std::optional<std::string>> itemFailureMessage(std::exception_ptr error);
// The same message where the step failed; throws CancellationError for a cancellation.
Async<std::string> itemFailureText(std::exception_ptr error);

// The upload task group of the item loop: at most one child, started at once on a strand of
// its own; its end is awaited before the next child is added.
class BatchUploadSlot {
public:
    // Waits for the child in flight and throws its error; false at once when there is none.
    Async<bool> next() {
        if (!child_) co_return false;
        auto child = std::move(child_);
        co_await child->result();
        co_return true;
    }
    void add(Async<void> upload) { child_ = std::make_unique<ChildTask<void>>(std::move(upload)); }
    // Cancels the child in flight and waits for its end; never throws.
    Async<void> end() {
        if (!child_) co_return;
        auto child = std::move(child_);
        co_await child->end();
    }

private:
    std::unique_ptr<ChildTask<void>> child_;
};

} // namespace detail

// The configuration of one run; the operations below are the engine's stages.
template <RunnableBatchSource Source>
struct BatchRun {
    using Item = typename Source::Item;
    using State = BatchRunState<Source>;
    using Snapshot = BatchSnapshot<Item>;
    using SnapshotHandler = std::function<void(const Snapshot&)>;
    using Job = BatchUploadJob<Item>;

    std::shared_ptr<Source> source;
    std::shared_ptr<const Publisher> publisher;
    boost::urls::url pageBase;
    std::string computerName; // written into the batch-run record
    ReimportMode reimport = ReimportMode::skip;
    ContinuousClock::duration recordInterval = std::chrono::seconds(60);
    LeaseClock leaseClock = LeaseClock::system();

    // The run's library: the publisher's destination, upload options and cache.
    Library library() const { return publisher->settings().library(); }

    // The whole run: acquires the lease, renews it beside the item task, releases it at the
    // end whatever happened, and returns the final snapshot. Throws the acquisition's errors,
    // those of the start and the item loop, QuarloError::batchRunLost, and CancellationError.
    // `items` is a vector of them, or a sized range that makes each as it is asked for.
    template <class Items = std::vector<Item>>
    Async<Snapshot> run(Items items, int alreadyDone, SnapshotHandler onSnapshot) const {
        const Library library = this->library();
        // Live while the run is: a record of this computer's whose holder has ended frees the site.
        const LiveFolderClaim holder;
        const BatchRunLease lease =
            co_await BatchRunLease::acquire(source->kind(), computerName, library, leaseClock, holder.mark());
        // The items write through a client that waits for the lease: after a pause longer than
        // the lease allows it renews first, and once the lease is lost it writes nothing more.
        auto guard = std::make_shared<BatchRunLeaseGuard>(lease);
        BatchRun guarded = *this;
        PublisherSettings settings = publisher->settings();
        settings.destination.bucket = BatchRunLeaseGuard::guardedBucket(guard, *settings.destination.bucket);
        settings.batchRun = lease.record.id;
        guarded.publisher = std::make_shared<const Publisher>(std::move(settings));
        struct Shared {
            std::optional<Snapshot> snapshot;
            std::exception_ptr errors[2];
        };
        auto shared = std::make_shared<Shared>();
        std::vector<detail::ChildStarter> starters;
        starters.push_back([shared, guard, interval = recordInterval](std::function<void(std::exception_ptr)> ended) {
            return spawnTask([guard, interval]() -> Async<void> { co_await guard->renew(interval); },
                             [shared, ended](Outcome<void> outcome) {
                                 shared->errors[0] = outcome.error;
                                 ended(outcome.error);
                             });
        });
        starters.push_back([shared, run = std::move(guarded), items = std::move(items), alreadyDone,
                            onSnapshot = std::move(onSnapshot)](std::function<void(std::exception_ptr)> ended) {
            return spawnTask(
                [run, items, alreadyDone, onSnapshot]() -> Async<Snapshot> {
                    co_return co_await run.runItems(items, alreadyDone, onSnapshot);
                },
                [shared, ended](Outcome<Snapshot> outcome) {
                    shared->errors[1] = outcome.error;
                    if (!outcome.error) shared->snapshot = std::move(outcome.value);
                    ended(outcome.error);
                });
        });
        // The first child to end decides; the other is cancelled and awaited.
        const auto group = co_await detail::awaitGroup(std::move(starters),
                                                       [](std::size_t, const std::exception_ptr&) { return true; });
        const std::size_t first = group.order.empty() ? 1 : group.order.front();
        const std::exception_ptr error = first == 1 && shared->snapshot ? nullptr : shared->errors[first];
        if (!guard->lost()) co_await uncancellable(BatchRunLease::release(library, lease.record.id, leaseClock));
        if (error) rethrowTranslated(error);
        co_return std::move(*shared->snapshot);
    }

    // The item task: the start (library, check, settings, context, index, state) and the loop.
    template <class Items>
    Async<Snapshot> runItems(Items items, int alreadyDone, SnapshotHandler onSnapshot) const {
        const Library library = this->library();
        const std::vector<LibraryVideo> videos = co_await library.read([](const LibraryReadProgress&) {});
        checkUnreadableFolders(videos, displayName(source->kind()));
        const AudioLoudness loudness = co_await readSiteLoudness(library);
        BatchContext context = makeBatchContext(library, pageBase, videos, loudness);
        context.batchRun = publisher->settings().batchRun;
        std::map<int, std::string> reserved = source->reservedFolders(items, context);
        auto state = std::make_shared<State>(source, BulkReferenceIndex(bulkFolders(videos)), std::move(reserved),
                                             alreadyDone, static_cast<int>(items.size()),
                                             publisher->settings().expectedUploadRate, std::move(onSnapshot));
        co_await runItemLoop(items, state, context);
        co_return state->snapshot();
    }

    // Works every item in order, one at a time, with at most one upload beside it; returns
    // when every item and every upload has ended.
    template <class Items>
    Async<void> runItemLoop(const Items& items, std::shared_ptr<State> state, const BatchContext& context) const {
        detail::BatchUploadSlot uploads;
        std::exception_ptr failure;
        try {
            for (const Item& item : items) {
                co_await checkCancellation();
                state->addActive(item);
                const BatchResume resume = co_await source->resume(item, reimport, context);
                if (const auto* finished = std::get_if<BatchResume::Finished>(&resume.value)) {
                    state->finish(item, finished->outcome);
                    continue;
                }
                const auto plan = co_await decide(item, std::get<BatchResume::Start>(resume.value).replacement, *state,
                                                  context, uploads);
                if (!plan) continue;
                auto job = co_await makeUploadJob(item, *plan, context, state);
                if (!job) continue;
                co_await uploads.next();
                uploads.add(detail::keepAlive([run = *this, job = std::move(*job), context, state]() -> Async<void> {
                    co_await run.runUploadJob(job, context, state);
                }));
            }
            co_await uploads.next();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        co_await uploads.end();
        rethrowTranslated(failure);
    }

    // The plan of an item, asking the reference index again after each upload it waits for;
    // none when the decision ended the item.
    Async<std::optional<BatchItemPlan>> decide(const Item& item, const BulkReplacement& replacement, State& state,
                                               const BatchContext& context, detail::BatchUploadSlot& uploads) const {
        for (;;) {
            const BulkRowDecision decision = state.decide(item, replacement);
            if (const auto* skip = std::get_if<BulkRowDecision::Skip>(&decision.value)) {
                state.finish(item, BulkRowOutcome::skipped({skip->folder, pageURL(skip->folder, context.pageBase)}));
                co_return std::nullopt;
            }
            if (std::holds_alternative<BulkRowDecision::NotFound>(decision.value)) {
                state.finish(item, BulkRowOutcome::failed(std::string(BatchMessages::notFound)));
                co_return std::nullopt;
            }
            if (std::holds_alternative<BulkRowDecision::Wait>(decision.value)) {
                state.setWaitingForReference(item);
                if (!co_await uploads.next()) {
                    state.finish(item, BulkRowOutcome::failed(std::string(BatchMessages::referenceNotFinished)));
                    co_return std::nullopt;
                }
                continue;
            }
            if (const auto* redo = std::get_if<BulkRowDecision::Redo>(&decision.value))
                co_return BatchItemPlan::publish(redo->interruptedFolders);
            if (const auto* replace = std::get_if<BulkRowDecision::Replace>(&decision.value))
                co_return BatchItemPlan::replace(replace->folder);
            co_return BatchItemPlan::publish({});
        }
    }

    // Clears the way, prepares, inspects and builds the item; none when the item ended here
    // with a failure. Throws CancellationError, or the error of recording the failure.
    Async<std::optional<Job>> makeUploadJob(Item item, BatchItemPlan plan, BatchContext context,
                                            std::shared_ptr<State> state) const {
        std::optional<BatchPreparedItem> prepared;
        std::optional<Job> job;
        std::exception_ptr failure;
        try {
            std::optional<ReplacementTarget> target;
            if (const auto* publish = std::get_if<BatchItemPlan::Publish>(&plan.value)) {
                co_await deleteInterruptedFolders(publish->interruptedFolders, context);
            } else {
                const std::string& folder = std::get<BatchItemPlan::Replace>(plan.value).folder;
                state->setReplacementFolder(item, folder);
                target = co_await readReplacementTarget(folder, context);
            }
            prepared =
                co_await source->prepare(item, target.has_value(), [state, item](std::optional<double> fraction) {
                    state->setDownloadFraction(fraction, item);
                });
            state->setPreparing(item);
            const Inspection inspection = co_await inspect(prepared->source);
            const bool audioOnly = target && reimport == ReimportMode::audioOnly;
            const std::uint64_t expected = audioOnly ? inspection.estimatedAudioBytes() : inspection.estimatedBytes;
            state->recordInspection(item, expected);
            if (!target) {
                const std::string wanted = wantedFolderName(*prepared);
                const std::string name = co_await resolveFolderName(wanted, item, context, *state);
                job = co_await buildNewVideo(item, *prepared, inspection, name, context, state);
                job->wantedFolder = wanted;
            } else {
                job = co_await buildReplacement(item, std::move(*target), inspection, context, state);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            discard(prepared);
            co_return job;
        }
        const auto message = co_await detail::itemFailureMessage(failure);
        if (!message) {
            discard(prepared);
            throw CancellationError();
        }
        std::exception_ptr finishFailure;
        try {
            state->finish(item, BulkRowOutcome::failed(*message));
        } catch (...) {
            finishFailure = std::current_exception();
        }
        discard(prepared);
        if (finishFailure) std::rethrow_exception(finishFailure);
        co_return std::nullopt;
    }

    // Builds a new video into the named folder: shows and reserves the folder, builds it in a
    // work directory of its own and records the build.
    Async<Job> buildNewVideo(Item item, BatchPreparedItem prepared, Inspection inspection, std::string folderName,
                             BatchContext context, std::shared_ptr<State> state) const {
        state->nameFolder(item, batchFolderKey(context.library.destination.prefix, folderName), folderName);
        const std::optional<std::string> reference = batchItemReference(item);
        const VideoDetails details(prepared.title.value_or(inspection.suggestedTitle),
                                   reference ? std::optional<std::string_view>(*reference) : std::nullopt,
                                   prepared.description ? std::optional<std::string_view>(*prepared.description)
                                                        : std::nullopt,
                                   prepared.visibility);
        state->startBuild(item);
        std::shared_ptr<BuiltFolder> built =
            co_await publisher->prepare(std::move(inspection), details, context.audioLoudness, prepared.subtitles,
                                        prepared.review, prepared.created, progressHandler(item, state));
        state->markBuilt(item, built->byteCount);
        co_return Job{std::move(item), std::move(folderName), BatchBuild::folder(std::move(built)), std::nullopt};
    }

    // Deletes the folders (keys, in order) that the library read at the start holds, each only
    // when no publish can still be writing it (deleteInterruptedFolder); keys it does not hold
    // are skipped. Throws BatchItemFailure at the first failure or at a folder another publish
    // is writing, or CancellationError.
    static Async<void> deleteInterruptedFolders(std::vector<std::string> folders, BatchContext context) {
        for (const std::string& key : folders) {
            const auto found = context.videos.find(key);
            if (found == context.videos.end()) continue;
            std::exception_ptr failure;
            try {
                if (co_await deleteInterruptedFolder(context.library, found->second, interruptedFolderQuiet,
                                                     context.batchRun) != InterruptedFolderDeletion::underWay)
                    continue;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) throw BatchItemFailure(BatchMessages::publishUnderWay(key));
            const std::string message = co_await detail::itemFailureText(failure);
            throw BatchItemFailure("Quarlo could not delete the interrupted folder \u201C" + key +
                                   "\u201D: " + message);
        }
    }

    // The published folder of the key as a replacement reads it. Throws BatchItemFailure for
    // a key that is no video folder of the site and for a failed read, or CancellationError.
    static Async<ReplacementTarget> readReplacementTarget(std::string folder, BatchContext context) {
        const auto name = folderNameOfPrefix(folder + "/", context.library.destination.prefix);
        if (!name)
            throw BatchItemFailure("\u201C" + folder +
                                   "\u201D is not a video folder of the site, so Quarlo did not re-import the video.");
        std::exception_ptr failure;
        try {
            co_return co_await context.library.replacementTarget(*name);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::string message = co_await detail::itemFailureText(failure);
        throw BatchItemFailure("Quarlo could not read the video in \u201C" + folder + "\u201D: " + message);
    }

    // Uploads or replaces the built item and ends it with its outcome; the work directory goes
    // in every case. Throws CancellationError, and the errors of the source's marks.
    Async<void> runUploadJob(Job job, BatchContext context, std::shared_ptr<State> state) const {
        const std::string key = batchFolderKey(context.library.destination.prefix, job.folder);
        const auto removeWork = [&job] {
            std::visit(
                [](const auto& built) {
                    using Built = std::decay_t<decltype(*built)>;
                    if constexpr (std::is_same_v<Built, BuiltFolder>)
                        built->removeWork();
                    else if (built->work)
                        WorkDirectory{*built->work}.remove();
                },
                job.built.value);
        };
        // A replacement's folder is the published one; a new video's is recorded only once the
        // publisher holds it, under the name it claimed.
        const bool isNewVideo = !job.target.has_value();
        try {
            if (!isNewVideo) state->startUpload(job.item, key, true);
        } catch (...) {
            removeWork();
            throw;
        }
        const PublishProgressHandler progress = progressHandler(job.item, state);
        std::optional<BulkRowOutcome> outcome;
        std::optional<double> uploadRate;
        std::exception_ptr failure, markFailure;
        const auto onClaimed = [&](const std::string& folderName) {
            try {
                state->startUpload(job.item, batchFolderKey(context.library.destination.prefix, folderName), false);
            } catch (...) {
                markFailure = std::current_exception();
                throw;
            }
        };
        try {
            const BulkPublishedLocation location{key, pageURL(key, context.pageBase)};
            auto journal = std::make_shared<UploadJournal>();
            if (const auto* audio = std::get_if<std::shared_ptr<BuiltAudio>>(&job.built.value)) {
                const AudioReplacement replaced =
                    co_await publisher->replaceAudio(*job.target, *audio, journal, progress);
                outcome = BulkRowOutcome::replaced(location, replacementProblem(replaced));
                uploadRate = replaced.uploadRate;
            } else if (const auto& folder = std::get<std::shared_ptr<BuiltFolder>>(job.built.value); job.target) {
                const VideoReplacement replaced =
                    co_await publisher->replaceVideo(*job.target, folder, journal, progress);
                outcome = BulkRowOutcome::replaced(location, replacementProblem(replaced));
                uploadRate = replaced.published.uploadRate;
            } else {
                const Published published =
                    co_await publisher->upload(folder, job.folder, journal, progress, state->reservedByOthers(job.item),
                                               onClaimed, job.wantedFolder);
                const std::string publishedKey =
                    batchFolderKey(context.library.destination.prefix, published.folderName);
                outcome = BulkRowOutcome::published(
                    BulkPublishedLocation{publishedKey, pageURL(publishedKey, context.pageBase)});
                uploadRate = published.uploadRate;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (markFailure) {
            removeWork();
            std::rethrow_exception(markFailure);
        }
        if (failure) {
            const auto message = co_await detail::itemFailureMessage(failure);
            if (!message) {
                removeWork();
                throw CancellationError();
            }
            outcome = BulkRowOutcome::failed(*message);
            uploadRate = std::nullopt;
        }
        std::exception_ptr finishFailure;
        try {
            state->finish(job.item, *outcome, uploadRate);
        } catch (...) {
            finishFailure = std::current_exception();
        }
        removeWork();
        if (finishFailure) std::rethrow_exception(finishFailure);
    }

private:
    static void discard(const std::optional<BatchPreparedItem>& prepared) {
        if (!prepared || !prepared->discard) return;
        try {
            prepared->discard();
        } catch (...) {
            // What the source made for the item is left behind.
        }
    }

    static PublishProgressHandler progressHandler(const Item& item, const std::shared_ptr<State>& state) {
        return [state, item](const PublishProgress& progress) { state->setProgress(progress, item); };
    }

    Async<Inspection> inspect(std::filesystem::path file) const {
        std::exception_ptr failure;
        try {
            co_return co_await Publisher::inspect(file, publisher->settings().tools, publisher->settings().encoder);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::string message = co_await detail::itemFailureText(failure);
        throw BatchItemFailure("\u201C" + file.filename().string() +
                               "\u201D is not a video that Quarlo can publish: " + message);
    }

    // The wanted name, with a random part for an unlisted video.
    static std::string wantedFolderName(const BatchPreparedItem& prepared) {
        std::string name =
            prepared.name ? *prepared.name : Naming::folderNameForFile(prepared.source.filename().string());
        if (prepared.visibility == VideoVisibility::unlisted) name = Naming::suffixed(name, Naming::randomSuffix());
        return name;
    }

    // The wanted name made free in the bucket and among the names the other items reserved.
    static Async<std::string> resolveFolderName(std::string wanted, const Item& item, const BatchContext& context,
                                                const State& state) {
        co_return co_await Publisher::freeFolderName(std::move(wanted), state.reservedByOthers(item),
                                                     context.library.destination);
    }

    // New video and audio, or new audio alone, for the published folder; the folder keeps its
    // subtitle tracks and its poster.
    Async<Job> buildReplacement(Item item, ReplacementTarget target, Inspection inspection, BatchContext context,
                                std::shared_ptr<State> state) const {
        state->startBuild(item);
        std::optional<BatchBuild> built;
        std::uint64_t bytes = 0;
        if (reimport == ReimportMode::audioOnly) {
            auto audio = co_await publisher->buildAudio(target, std::move(inspection), context.audioLoudness,
                                                        progressHandler(item, state));
            bytes = audio->byteCount;
            built = BatchBuild::audio(std::move(audio));
        } else {
            std::set<std::string> kept;
            for (const auto& subtitle : target.subtitles) kept.insert(subtitle.baseName);
            PosterReview review{[current = target.poster](PosterProposal proposal) {
                return keptPoster(current, std::move(proposal));
            }};
            auto folder = co_await publisher->buildReplacement(target, std::move(inspection), std::move(kept),
                                                               context.audioLoudness, {}, std::move(review),
                                                               progressHandler(item, state));
            bytes = folder->byteCount;
            built = BatchBuild::folder(std::move(folder));
        }
        state->markBuilt(item, bytes);
        std::string folderName = target.video.folder;
        co_return Job{std::move(item), std::move(folderName), std::move(*built), std::move(target)};
    }
};

} // namespace QuarloCore
