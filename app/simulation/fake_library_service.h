// A site's library without a bucket: simulated video folders in memory, a wait before each
// operation, and failures chosen by switches or by a marker in the folder name.
#pragma once

#include "services/library_service.h"
#include "simulation/simulated_clock.h"
#include "simulation/simulated_error.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class FakeLibraryService final : public LibraryService {
public:
    struct Configuration {
        QuarloCore::ContinuousClock::duration latency{};
        // The latency of the frame source that posterFrames hands out.
        QuarloCore::ContinuousClock::duration frameLatency{};
        // Changes, subtitle reads and changes, and deletes of a folder whose name holds it fail.
        std::string failureMarker;
        // The suffix of the folder names a move makes; none: a random one each time.
        std::optional<std::string> newLinkPart;
        // Whether a purge without a setup token succeeds.
        bool dailyTokenCanPurge = false;
    };

    // One simulated video folder.
    struct Folder {
        std::string name;
        LibraryEntry::MetadataFile metadataFile = LibraryEntry::MetadataFile::missing();
        bool isComplete = false;
        std::map<std::string, Bytes> posterFiles; // by file name
        std::vector<LibrarySubtitle> subtitles;
        bool operator==(const Folder&) const = default;
    };

    struct Purge {
        std::string folderPrefix;
        bool usedSetupToken = false;
        bool operator==(const Purge&) const = default;
    };

    // The simulated bucket and local cache, the failure switches and what was recorded.
    struct State {
        std::map<std::string, Folder> folders; // by folder name
        bool failsListing = false;
        std::optional<std::vector<Folder>> knownFolders; // the local cache; none: no cache
        bool failsPosterUploads = false;
        bool failsOldFolderDelete = false;
        bool failsOldSubtitleDelete = false;
        // Folders whose video another computer moves to the named folder while a change of it
        // runs: the change lands there, and its result is the video in its new folder.
        std::map<std::string, std::string> movedDuringChange;
        bool failsSetupPurge = false;
        std::int64_t posterReads = 0;
        std::int64_t posterUploads = 0;
        std::vector<Purge> purges;
        std::vector<Purge> posterPurges;

        // The folder's current poster as an image (no time); none without a stored poster file.
        std::optional<PosterImage> currentPoster(const std::string& folder) const;
    };

    // The cases of SimulatedError, which are named through it as well.
    struct SimulatedErrorCases {
        struct ChangeFailed {
            std::string folder;
            bool operator==(const ChangeFailed&) const = default;
        };
        struct NoFolder {
            std::string name;
            bool operator==(const NoFolder&) const = default;
        };
        struct NotEditable {
            std::string name;
            bool operator==(const NotEditable&) const = default;
        };
        struct NotAnImage {
            std::string fileName;
            bool operator==(const NotAnImage&) const = default;
        };
        struct ListFailed {
            bool operator==(const ListFailed&) const = default;
        };
        struct PosterUploadFailed {
            bool operator==(const PosterUploadFailed&) const = default;
        };
        struct OldFolderNotDeleted {
            bool operator==(const OldFolderNotDeleted&) const = default;
        };
        struct OldSubtitlesNotDeleted {
            bool operator==(const OldSubtitlesNotDeleted&) const = default;
        };
        struct PurgeFailed {
            bool operator==(const PurgeFailed&) const = default;
        };
        using Case = std::variant<ChangeFailed, NoFolder, NotEditable, NotAnImage, ListFailed, PosterUploadFailed,
                                  OldFolderNotDeleted, OldSubtitlesNotDeleted, PurgeFailed>;
    };
    class SimulatedError : public SimulatedErrorCases, public SimulatedFailure<SimulatedErrorCases::Case> {
    public:
        explicit SimulatedError(Case value);
        static SimulatedError changeFailed(std::string folder) {
            return SimulatedError(ChangeFailed{std::move(folder)});
        }
        static SimulatedError noFolder(std::string name) { return SimulatedError(NoFolder{std::move(name)}); }
        static SimulatedError notEditable(std::string name) { return SimulatedError(NotEditable{std::move(name)}); }
        static SimulatedError notAnImage(std::string fileName) {
            return SimulatedError(NotAnImage{std::move(fileName)});
        }
        static SimulatedError listFailed() { return SimulatedError(ListFailed{}); }
        static SimulatedError posterUploadFailed() { return SimulatedError(PosterUploadFailed{}); }
        static SimulatedError oldFolderNotDeleted() { return SimulatedError(OldFolderNotDeleted{}); }
        static SimulatedError oldSubtitlesNotDeleted() { return SimulatedError(OldSubtitlesNotDeleted{}); }
        static SimulatedError purgeFailed() { return SimulatedError(PurgeFailed{}); }
    };

    explicit FakeLibraryService(Configuration configuration);
    FakeLibraryService(Configuration configuration, State state, SimulatedSleep sleep = continuousSleep());

    Async<std::vector<LibraryEntry>> readLibrary(BucketAccess access,
                                                 std::function<void(LibraryReadProgress)> progress) override;
    Async<std::optional<std::vector<LibraryEntry>>> cachedLibrary(BucketAccess access) override;
    void clearCache() override;
    Async<std::optional<Bytes>> posterThumbnail(LibraryEntry entry, std::int64_t maxPixelSize,
                                                BucketAccess access) override;
    Async<LibraryEntry> readEntry(LibraryEntry entry, BucketAccess access) override;
    Async<LibraryEntry> updateVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override;
    Async<LibraryEntry> setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                          BucketAccess access) override;
    // A folder with the failure marker: its media host refuses the playlist.
    Async<VideoFrames> posterFrames(LibraryEntry entry, BucketAccess access) override;
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;
    Async<MovedVideo> moveToNewLink(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override;
    Async<std::vector<LibrarySubtitle>> readSubtitles(LibraryEntry entry, BucketAccess access) override;
    Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
    changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access) override;
    Async<void> deleteVideo(LibraryEntry entry, BucketAccess access) override;
    Async<void> purgeFolder(std::string prefix, BucketAccess access, std::optional<SetupToken> token) override;
    Async<void> purgePoster(LibraryEntry entry, BucketAccess access, std::optional<SetupToken> token) override;

    // The controls of the simulation, and the linked publish service: `f` runs on the state
    // with the lock held, and must not wait or call back into the service.
    template <class F>
    auto withState(F f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }
    State state() const;

    // The entry of a folder as the library lists it for the site of `access`.
    static LibraryEntry entry(const Folder& folder, const BucketAccess& access);
    // The record a folder without video.json gets: titled with the trimmed folder name, public,
    // without reference, description, poster, duration, size or audio, created and updated `now`.
    static VideoRecord newRecord(const std::string& folder, std::chrono::system_clock::time_point now);
    // The track a new subtitle file of `language` becomes: ("s_" + language, language, language).
    static LibrarySubtitle subtitleTrack(const std::string& language);

private:
    // The change of updateVideo, setPosterFromFile and the first half of a move.
    Async<LibraryEntry> change(const LibraryEntry& entry, std::optional<VideoDetails> details,
                               std::optional<PosterImage> poster, const BucketAccess& access);
    Async<void> purge(std::string prefix, bool posterPurge, bool usedSetupToken);
    bool hasMarker(const std::string& folder) const;

    const Configuration configuration_;
    const SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
