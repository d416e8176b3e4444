// The library of one site on the main thread: the list of published videos with the access
// that read it, the read in flight, the changes running on videos, the poster thumbnails, the
// cache purges after changes and the bookkeeping of a batch that replaces videos in place.
#pragma once

#include "common/main_thread_relay.h"
#include "common/model_notice.h"
#include "common/model_task.h"
#include "library/bounded_cache.h"
#include "services/library_service.h"
#include "services/site_stores.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class LibraryModel : public QObject {
    Q_OBJECT

public:
    // The list of videos shown, with the access that read it.
    struct Listing {
        BucketAccess access;
        std::vector<LibraryEntry> entries; // in the service's order
        bool operator==(const Listing&) const = default;
    };

    // The change running or queued on one video.
    enum class Change { waiting, saving, movingToNewLink, changingPoster, deleting, replacingVideo };

    struct BulkChange {
        struct SetVisibility {
            Visibility visibility;
            bool operator==(const SetVisibility&) const = default;
        };
        struct Delete {
            bool operator==(const Delete&) const = default;
        };
        struct Action {
            std::variant<SetVisibility, Delete> value;
            bool operator==(const Action&) const = default;
            static Action setVisibility(Visibility visibility) { return {SetVisibility{visibility}}; }
            static Action deleteVideos() { return {Delete{}}; }
        };
        Action action;
        std::int64_t count = 0;
        std::int64_t finished = 0;
        bool operator==(const BulkChange&) const = default;
    };

    // The CSV export in progress.
    struct Export {
        struct Reading {
            std::filesystem::path to;
            bool operator==(const Reading&) const = default;
        };
        struct ChoosingFile {
            bool operator==(const ChoosingFile&) const = default;
        };
        struct Complete {
            bool operator==(const Complete&) const = default;
        };
        std::variant<Reading, ChoosingFile, Complete> value;
        bool operator==(const Export&) const = default;
        static Export reading(std::filesystem::path to) { return {Reading{std::move(to)}}; }
        static Export choosingFile() { return {ChoosingFile{}}; }
        static Export complete() { return {Complete{}}; }
    };

    // The one notice the library window shows.
    using Problem = ModelProblem;

    // A change of a video that may not start now.
    class ChangeRefusal : public std::exception {
    public:
        struct Unavailable {
            std::string title;
            bool operator==(const Unavailable&) const = default;
        };
        struct NoList {
            bool operator==(const NoList&) const = default;
        };
        using Case = std::variant<Unavailable, NoList>;

        // Names the video by its display title.
        static ChangeRefusal unavailable(const LibraryEntry& entry) {
            return ChangeRefusal(Unavailable{entry.displayTitle()});
        }
        static ChangeRefusal unavailable(std::string title) { return ChangeRefusal(Unavailable{std::move(title)}); }
        static ChangeRefusal noList() { return ChangeRefusal(NoList{}); }

        const Case& value() const { return case_; }
        bool operator==(const ChangeRefusal& other) const { return case_ == other.case_; }
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        explicit ChangeRefusal(Case value);
        Case case_;
        std::string description_;
    };

    // A refresh that its caller may cancel: the read then ends without changing the listing
    // or the failure. Cancelling after the refresh ended does nothing.
    class RefreshRun {
    public:
        void cancel();
        bool isCancelled() const { return cancelled_; }

    private:
        friend class LibraryModel;
        bool cancelled_ = false;
        QuarloCore::TaskHandle read_;
    };

    static constexpr int thumbnailPixelSize = 560;
    // How many bytes of thumbnails are kept, those of the videos shown lately: a long scroll
    // through a large library would otherwise keep every poster it passed. At the size of the
    // rows and tiles that show them, that is several screens of the largest tiles on a screen of
    // two device pixels per point, and hundreds of rows.
    static constexpr std::size_t keptThumbnailBytes = std::size_t{32} << 20;

    // `access` and `videosDidChange` run on the main thread; the workspace's hold it weakly.
    LibraryModel(std::shared_ptr<LibraryService> service, std::shared_ptr<SetupTokenStore> tokenStore,
                 std::function<BucketAccess()> access, std::function<void()> videosDidChange,
                 QObject* parent = nullptr);
    ~LibraryModel() override;

    // --- Observed state: each change signal fires only when the value changed ---

    const std::optional<Listing>& listing() const { return listing_; }
    const std::optional<LibraryReadProgress>& refreshProgress() const { return refreshProgress_; }
    const std::optional<std::string>& refreshFailure() const { return refreshFailure_; }
    const std::map<std::string, Change>& changes() const { return changes_; }
    const std::set<std::string>& editedVideos() const { return editedVideos_; }
    const std::optional<BulkChange>& bulkChange() const { return bulkChange_; }
    const std::optional<Export>& exportState() const { return export_; }
    const std::optional<LibraryReadProgress>& exportProgress() const { return exportProgress_; }
    bool windowHasSheet() const { return windowHasSheet_; }
    const std::optional<Problem>& problem() const { return problem_; }
    bool isVisible() const { return isVisible_; }

    void setWindowHasSheet(bool hasSheet);
    void setProblem(std::optional<Problem> problem);
    void setVisible(bool visible);

    const std::shared_ptr<LibraryService>& service() const { return service_; }
    const std::shared_ptr<SetupTokenStore>& tokenStore() const { return tokenStore_; }

    // --- Listing and refresh ---

    // Reads the list again; only the latest refresh or reload applies its results. `done`
    // (optional) is called on the main thread when this refresh has ended, also when a newer
    // one superseded it.
    std::shared_ptr<RefreshRun> refresh(std::function<void()> done = {});
    // Forgets the listing, the failure and the thumbnails, and reads again while the list is
    // on screen.
    void reload();

    // Whether a change of the video may start now.
    bool canChange(const LibraryEntry& entry) const;
    // Whether no change runs on the video and no edit window has it open.
    bool isIdle(const LibraryEntry& entry) const;
    void beginEditing(const LibraryEntry& entry);
    void endEditing(const LibraryEntry& entry);
    // The public addresses of the video for the site settings of the listing; none without one.
    std::optional<VideoLinks> links(const LibraryEntry& entry) const;
    // The entries of the listing when it was read with an equal access, else the locally
    // cached list of the access (possibly none); never reads the bucket.
    void knownEntries(const BucketAccess& access, std::function<void(std::optional<std::vector<LibraryEntry>>)> done);
    // The same as an operation, made on the main thread and awaited anywhere; a failed read of
    // the cached list gives none.
    Async<std::optional<std::vector<LibraryEntry>>> knownEntries(const BucketAccess& access);

    // --- Poster thumbnails ---

    // The key of an entry's thumbnail: its prefix followed by its poster's file name; none
    // without a valid video.json that names a poster.
    static std::optional<std::string> thumbnailKey(const LibraryEntry& entry);
    // Who asks for a thumbnail: a row of a list, whose load goes when the row leaves the
    // screen, or a caller that keeps its request until it is answered.
    enum class ThumbnailDemand { kept, row };
    // How many thumbnails load at once; the others wait, those of the rows on screen first.
    static constexpr std::size_t thumbnailLoadsAtOnce = 4;

    // The entry's poster thumbnail, at most 560 pixels on its longer side, or none; one load
    // at a time per poster, shared by every caller. `shown` is the size in device pixels of
    // what shows it, cropped to fill: the thumbnail is kept and given no larger than it must
    // be to cover that (empty: the whole thumbnail). A poster whose load gave nothing (missing,
    // unreadable, failed) is not asked for again until the listing changes or a refresh
    // starts: `done` gets none at once. A row's request that is dropped (see
    // setThumbnailRowsOnScreen) is never answered.
    void thumbnail(const LibraryEntry& entry, std::function<void(std::optional<QImage>)> done,
                   ThumbnailDemand demand = ThumbnailDemand::kept, QSize shown = {});
    // The thumbnail keys of the rows on screen, top first. The loads that only rows asked for
    // and that are not among them are dropped (cancelled when running); those waiting go in
    // this order, before the kept requests.
    void setThumbnailRowsOnScreen(const std::vector<std::string>& keys);
    // The thumbnail kept for the key, if any, of whatever size.
    std::optional<QImage> storedThumbnail(const std::string& key) const;
    // Whether the thumbnail kept for the key is large enough to show at `shown` (as thumbnail
    // takes it).
    bool storedThumbnailCovers(const std::string& key, QSize shown) const;
    // What the kept thumbnails weigh, in bytes.
    std::size_t storedThumbnailBytes() const { return thumbnails_.weight(); }
    // Lets go of what only a window showing the list needs: the thumbnails kept, and the loads
    // that only rows asked for. The failed posters stay known.
    void releaseThumbnails();
    // Whether the load of the key gave nothing since the listing last changed or a refresh
    // started.
    bool thumbnailFailed(const std::string& key) const { return failedThumbnails_.contains(key); }
    // How many thumbnail loads run now, and how many wait.
    std::size_t runningThumbnailLoads() const { return runningThumbnailLoads_; }
    std::size_t waitingThumbnailLoads() const { return rowThumbnailQueue_.size() + keptThumbnailQueue_.size(); }

    // --- Listing upkeep after a change ---

    // Puts the new entry of a moved or rewritten video in place of the old one, carrying its
    // thumbnail over (or making it from `poster`); nothing unless the listing was read with
    // `access`. `done` (optional) is called when the listing holds the new entry, or at once.
    void applyMovedEntry(const LibraryEntry& old, const LibraryEntry& moved, std::optional<PosterImage> poster,
                         const BucketAccess& access, std::function<void()> done = {});
    // Ends the mark of the change running on the video.
    void endChange(const LibraryEntry& entry);

    // --- Cache purges after changes ---

    // The token state of one purge scope (see runPurge).
    struct PurgeToken {
        struct Setup {
            SetupToken token;
            bool operator==(const Setup&) const = default;
        };
        struct Unavailable {
            std::string reason;
            bool operator==(const Unavailable&) const = default;
        };
        struct Daily {
            bool operator==(const Daily&) const = default;
        };
        std::variant<Setup, Unavailable, Daily> value = Daily{};
        bool operator==(const PurgeToken&) const = default;
        static PurgeToken setup(SetupToken token) { return {Setup{std::move(token)}}; }
        static PurgeToken unavailable(std::string reason) { return {Unavailable{std::move(reason)}}; }
        static PurgeToken daily() { return {Daily{}}; }
    };
    // A scope's token, shared by the purges of one piece of work; starts daily.
    using PurgeScope = std::shared_ptr<PurgeToken>;
    static PurgeScope newPurgeScope() { return std::make_shared<PurgeToken>(); }
    // One purge through the library service; absent token: this computer's R2 API token.
    using Purge = std::function<Async<void>(std::optional<SetupToken>)>;
    Purge folderPurge(std::string prefix, BucketAccess access) const;
    Purge posterPurge(LibraryEntry entry, BucketAccess access) const;

    // Runs one purge in `scope`, asking for the Account API Token only after the daily token
    // was refused; `done` gets none on success, else the failure's text.
    void runPurge(PurgeScope scope, Purge purge, std::function<void(std::optional<std::string>)> done);
    // Reads the Account API Token for a purge: setup or unavailable, never daily.
    void purgeToken(std::function<void(PurgeToken)> done);

    // A running batch replaces these folders (keys without the trailing "/") now.
    void batchReplacementsChanged(const std::set<std::string>& folders);
    // The batch has replaced these folders: queues the purge of their old files.
    void batchDidReplace(const std::vector<std::string>& folders);
    // The batch has ended: after the queued purges, one notice of those that failed.
    void batchDidEnd();
    // Whether no batch purge work is queued or running.
    bool areBatchPurgesIdle() const { return batchPurgesQueued_ == 0; }

Q_SIGNALS:
    void listingChanged();
    void refreshProgressChanged();
    void refreshFailureChanged();
    void changesChanged();
    void editedVideosChanged();
    void bulkChangeChanged();
    void exportChanged();
    void exportProgressChanged();
    void windowHasSheetChanged();
    void problemChanged();
    void isVisibleChanged();

private:
    // The result of moving one video to a new link.
    struct MoveOutcome {
        LibraryEntry moved;
        std::optional<std::string> oldFolderProblem; // none: the old folder was removed
        std::optional<std::string> purgeFailure;     // none: the old folder's cache was purged
        bool operator==(const MoveOutcome&) const = default;
    };

    // Progress from any thread, coalesced to the newest value, applied on the main thread
    // until stopped.
    // A thumbnail load in flight and the callers waiting for it.
    struct ThumbnailLoad;
    // A thumbnail kept: reduced when it was made smaller than the whole thumbnail to cover the
    // size it was asked for at.
    struct KeptThumbnail {
        QImage image;
        bool reduced = false;
    };
    struct KeptThumbnailBytes {
        std::size_t operator()(const KeptThumbnail& kept) const {
            return static_cast<std::size_t>(kept.image.sizeInBytes());
        }
    };
    static bool covers(const KeptThumbnail& kept, QSize shown);

    // Setters of the observed state; each notifies only on a change.
    void setListing(std::optional<Listing> listing);
    void setListingEntries(std::vector<LibraryEntry> entries);
    void setRefreshProgress(std::optional<LibraryReadProgress> progress);
    void setRefreshFailure(std::optional<std::string> failure);
    void setChange(const std::string& prefix, Change change);
    void removeChange(const std::string& prefix);
    void setChanges(std::map<std::string, Change> changes);
    void setBulkChange(std::optional<BulkChange> change);
    void setExport(std::optional<Export> value);
    void setExportProgress(std::optional<LibraryReadProgress> progress);
    // Replaces the notice shown with a new one.
    void showProblem(std::string title, std::string message);

    // Runs core work and hands its outcome to `done` on the main thread while the model
    // lives; never cancelled by the model except when it goes away.
    template <class T>
    QuarloCore::TaskHandle runCore(Async<T> op, std::function<void(Outcome<T>)> done);
    template <class F>
    QuarloCore::TaskHandle runCoreTask(F f, std::function<void(Outcome<QuarloCore::detail::AsyncValue<F>>)> done) {
        return runCore<QuarloCore::detail::AsyncValue<F>>(QuarloCore::detail::keepAlive(std::move(f)), std::move(done));
    }

    // Refresh steps.
    // Starts a new relay and gives the progress callback that feeds it.
    std::function<void(LibraryReadProgress)> startRelay();
    void stopRelay();
    void read(std::int64_t generation, BucketAccess access, std::function<void(LibraryReadProgress)> progress,
              std::shared_ptr<RefreshRun> run, std::function<void()> done);
    void clearThumbnails();
    void storeThumbnail(const std::string& key, std::optional<KeptThumbnail> kept);
    // Starts waiting thumbnail loads while fewer than thumbnailLoadsAtOnce run.
    void startThumbnailLoads();
    void startThumbnailLoad(const std::string& key);
    void thumbnailLoaded(const std::string& key, const std::shared_ptr<ThumbnailLoad>& load,
                         Outcome<std::optional<KeptThumbnail>> outcome);

    // Batch purges: one chain, run strictly in order.
    void enqueueBatchWork(std::function<void(std::function<void()>)> work);
    void runNextBatchWork();
    void purgeBatchFolders(std::vector<std::string> prefixes, std::size_t index, BucketAccess access,
                           std::function<void()> done);

    // The state of the model, in the order of its description.
    std::optional<Listing> listing_;
    std::optional<LibraryReadProgress> refreshProgress_;
    std::optional<std::string> refreshFailure_;
    std::map<std::string, Change> changes_;
    std::set<std::string> editedVideos_;
    std::optional<BulkChange> bulkChange_;
    std::optional<Export> export_;
    std::optional<LibraryReadProgress> exportProgress_;
    bool windowHasSheet_ = false;
    std::optional<Problem> problem_;
    bool isVisible_ = false;
    const std::shared_ptr<LibraryService> service_;
    const std::shared_ptr<SetupTokenStore> tokenStore_;
    const std::function<BucketAccess()> access_;
    const std::function<void()> videosDidChange_;
    std::int64_t refreshGeneration_ = 0;
    std::unique_ptr<MainThreadRelay<LibraryReadProgress>> refreshRelay_;
    mutable BoundedCache<KeptThumbnail, keptThumbnailBytes, KeptThumbnailBytes> thumbnails_;
    std::map<std::string, std::shared_ptr<ThumbnailLoad>> thumbnailLoads_; // waiting or running
    std::deque<std::string> rowThumbnailQueue_;                            // keys of loads waiting for rows, in order
    std::deque<std::string> keptThumbnailQueue_;                           // keys of the other waiting loads
    std::size_t runningThumbnailLoads_ = 0;
    std::set<std::string> failedThumbnails_;
    std::set<std::string> batchReplacements_;
    bool hadBatchReplacements_ = false;
    std::deque<std::function<void(std::function<void()>)>> batchPurgeQueue_; // waiting behind the running one
    std::int64_t batchPurgesQueued_ = 0;                                     // queued or running
    PurgeToken batchPurgeToken_;
    std::vector<std::string> batchPurgeFailures_;

    // Core work in flight, cancelled when the model goes away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::uint64_t, QuarloCore::TaskHandle> running_;
    std::uint64_t nextRun_ = 0;

    // ----------------------------------------------------------------------------------
    // Operations on single videos, bulk changes, the subtitle draft and the CSV export.

public:
    // --- Saving an edit (the calling edit window keeps its claim on the video) ---

    // Writes the subtitle change (when it has any item), then the details with the poster in
    // place, or moves a public video that becomes unlisted to a new link. `onSubtitlesSaved`
    // gets the new tracks once the subtitle change is written. `done` gets none on success,
    // else a ChangeRefusal or the service's error; leftovers become notices instead.
    void saveEdit(VideoDetails details, std::optional<PosterImage> poster, LibrarySubtitleChange subtitles,
                  LibraryEntry entry, std::function<void(std::vector<LibrarySubtitle>)> onSubtitlesSaved,
                  std::function<void(std::exception_ptr)> done);

    // --- One video: poster file, frames, subtitles, deletion and replacement ---

    // Nothing without a listing or while the video cannot change; failures become notices.
    // `done` (optional) is called when the operation has ended.
    void changePosterFromFile(const LibraryEntry& entry, std::filesystem::path file, std::function<void()> done = {});
    // Throw ChangeRefusal::noList without a listing.
    void posterFrames(const LibraryEntry& entry, std::function<void(Outcome<VideoFrames>)> done);
    // An image file as a poster; needs no listing.
    void posterFromImage(std::filesystem::path file, std::function<void(Outcome<PosterImage>)> done);
    void readSubtitles(const LibraryEntry& entry, std::function<void(Outcome<std::vector<LibrarySubtitle>>)> done);
    // Nothing without a listing or while the video is busy; a failure becomes a notice and
    // reads the library again.
    void deleteVideo(const LibraryEntry& entry, std::function<void()> done = {});
    // Marks the video replacingVideo when it can change now.
    bool beginReplacingVideo(const LibraryEntry& entry);
    // The replacement ended without a new video.
    void endReplacingVideo(const LibraryEntry& entry);
    // The new media were published with `access`: purges the old files, then ends the mark.
    void finishReplacingVideo(const LibraryEntry& entry, const BucketAccess& access, std::function<void()> done = {});
    // The entries, in order, that a bulk change to `target` may take on.
    std::vector<LibraryEntry> entriesNeedingVisibility(const std::vector<LibraryEntry>& entries,
                                                       Visibility target) const;
    // The entries, in order, that a bulk delete may take on.
    std::vector<LibraryEntry> deletableEntries(const std::vector<LibraryEntry>& entries) const;

    // --- Bulk changes: one at a time, one video after another; what failed becomes one notice ---

    void setVisibility(Visibility target, const std::vector<LibraryEntry>& entries, std::function<void()> done = {});
    void deleteVideos(const std::vector<LibraryEntry>& entries, std::function<void()> done = {});

    // --- CSV export ---

    // A run of the export that its flow cancels when `exportState` changes.
    // Cancelled on the main thread, read also by the core thread that writes the file.
    class ExportRun {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_ = false;
    };

    // No export runs and the library window shows no sheet.
    bool canExport() const { return !export_ && !windowHasSheet_; }
    // The export command: the save panel opens; nothing unless canExport.
    void beginExport();
    // Cancel in the progress sheet, or the export flow going away.
    void cancelExport();
    // The save panel's answer; ignored unless the panel belongs to the current export.
    void exportFileChosen(std::optional<std::filesystem::path> file);
    // Reads every video again and writes the file while the export is reading to it; `done`
    // (optional) when the run has ended.
    std::shared_ptr<ExportRun> runExport(std::function<void()> done = {});
    // Ends a completed export.
    void dismissCompletedExport();

private:
    struct BulkRun;
    // Changes one candidate of a run, records what went wrong in its report and calls the
    // continuation.
    using BulkItemChange = std::function<void(BulkRun&, const LibraryEntry&, std::function<void()>)>;

    // Edit steps.
    void applySubtitleChange(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access, PurgeScope scope,
                             std::function<void(Outcome<std::vector<LibrarySubtitle>>)> done);
    void saveDetails(VideoDetails details, std::optional<PosterImage> poster, LibraryEntry entry, BucketAccess access,
                     PurgeScope scope, std::function<void(std::exception_ptr)> done);
    void saveWithNewLink(VideoDetails details, std::optional<PosterImage> poster, LibraryEntry entry,
                         BucketAccess access, PurgeScope scope, std::function<void(std::exception_ptr)> done);
    // Moves the video, tells the catalogue, puts the moved entry into the listing and purges
    // the old folder; marks are the caller's.
    void moveVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster, BucketAccess access,
                   PurgeScope scope, std::function<void(Outcome<MoveOutcome>)> done);
    void purgeOldPoster(LibraryEntry entry, BucketAccess access, PurgeScope scope, std::function<void()> done);
    void updatePosterThumbnail(const LibraryEntry& old, const LibraryEntry& updated, std::optional<PosterImage> poster,
                               const BucketAccess& access, std::function<void()> done);
    // Replaces the listed entry `old` by `updated` while the listing has `access`: in place, or,
    // when the change found the video moved to another folder meanwhile, as applyMovedEntry does.
    void updateListedEntry(const LibraryEntry& old, const LibraryEntry& updated, const BucketAccess& access);
    // `entries` without the old folder's entry, with the moved one in its folder's place.
    static void placeMovedEntry(std::vector<LibraryEntry>& entries, const LibraryEntry& old, const LibraryEntry& moved);
    static Problem oldFilesProblem(const std::string& title, const std::string& failure);
    // Deletes one video and purges a complete one's folder; gives the purge's failure text.
    void performDelete(LibraryEntry entry, BucketAccess access, PurgeScope scope,
                       std::function<void(Outcome<std::optional<std::string>>)> done);
    // Refreshes in a task of its own that nobody awaits.
    void refreshLater();

    // Bulk steps.
    void startBulkRun(BulkChange::Action action, std::vector<LibraryEntry> candidates, std::function<void()> done,
                      BulkItemChange change);
    void beginBulkChange(BulkChange::Action action, const std::vector<LibraryEntry>& candidates);
    void runBulkItem(std::shared_ptr<BulkRun> run);
    void finishBulkItem(const LibraryEntry& entry);
    void performVisibilityChange(LibraryEntry entry, Visibility target, BucketAccess access, PurgeScope scope,
                                 std::function<void(Outcome<std::optional<MoveOutcome>>)> done);

    // Whether the export still reads to `to`, `run` is its newest run and was not cancelled.
    bool isCurrentExport(const std::filesystem::path& to, const ExportRun& run) const;
    // The newest run of the export: only it reports the export's progress and writes its file.
    std::weak_ptr<ExportRun> exportRun_;
};

template <class T>
QuarloCore::TaskHandle LibraryModel::runCore(Async<T> op, std::function<void(Outcome<T>)> done) {
    const auto id = nextRun_++;
    auto alive = alive_;
    // The operation may be a coroutine of the service that has not begun yet: the service
    // lives until it ends, also when the model goes first.
    auto handle = QuarloCore::spawn<T>(
        std::move(op),
        [this, alive, id, done = std::move(done), service = service_](Outcome<T> outcome) mutable {
            (void)service;
            if (!*alive) return;
            running_.erase(id);
            if (done) done(std::move(outcome));
        },
        boost::asio::any_io_executor(mainExecutor()));
    running_.emplace(id, handle);
    return handle;
}

} // namespace Quarlo
