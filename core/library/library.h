// The published-video library of one destination: reading it (with the local cache), and the
// operations on one video folder: changing, deleting, moving, writing its texts and posters.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "foundation/uploader.h"
#include "library/catalog.h"
#include "library/destination.h"
#include "library/library_cache.h"
#include "library/library_video.h"
#include "library/pending_switch.h"
#include "library/video_metadata.h"
#include "media/poster.h"
#include "media/published_subtitle.h"
#include "platform/coroutine.h"

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class BuiltFolder;
struct CurrentManifests;
class PendingPosterRecord;
enum class ManifestChange;
struct ReplacementTarget;

// The result of a move: the video at its new place, and why the old folder could not be
// deleted completely (none when it was).
struct VideoMove {
    LibraryVideo video;
    std::exception_ptr oldFolderFailure;
};

struct Library {
    Destination destination;
    UploadOptions options;
    std::shared_ptr<LibraryCache> cache; // none: every read lists and fetches everything
    // This computer's record of replacements that stopped between their switches, and of the
    // old files that outlive switches: a read of the library, or of one folder, finishes those of
    // the folders it reads first and deletes the old files whose time has come. None: nothing is
    // finished, and a switch's old files are deleted at once.
    std::shared_ptr<const PendingSwitchRecord> pendingSwitches;
    // This computer's record of poster changes that have not ended: a change records itself
    // before it writes to the bucket, and a read of the library finishes those that stopped
    // (library/pending_poster.h). None: nothing is recorded or finished.
    std::shared_ptr<const PendingPosterRecord> pendingPosters;

    Library() = default;
    Library(Destination destination, UploadOptions options, std::shared_ptr<LibraryCache> cache = nullptr)
        : destination(std::move(destination)), options(options), cache(std::move(cache)) {}

    // One object to copy in a move.
    struct ObjectCopy {
        std::string source;
        std::string target;
        ObjectCopy() = default;
        ObjectCopy(std::string source, std::string target) : source(std::move(source)), target(std::move(target)) {}
        bool operator==(const ObjectCopy&) const = default;
    };

    using ProgressHandler = std::function<void(const LibraryReadProgress&)>;

    // ---- Reading.
    // Every video folder of the destination, sorted by folder name. `onProgress` is called from
    // the reading task, one call at a time.
    Async<std::vector<LibraryVideo>> read(ProgressHandler onProgress) const;
    // One folder read again, bypassing the cache.
    Async<LibraryVideo> readVideo(std::string folder) const;
    // A folder's "video.json" with its entity tag, none when there is none, read no further
    // than VideoMetadata::maxFileBytes: a longer file is `oversized`, without its bytes.
    struct RecordFile {
        std::optional<TaggedObject> object;
        bool oversized = false;
    };
    Async<RecordFile> readRecordFile(std::string key) const;
    // The record to start a change from; throws QuarloError::metadata for a folder that
    // cannot be changed, one whose record says it is ending among them (library/folder_end.h).
    static VideoMetadata requireChangeable(const LibraryVideo& video);
    // When `fresh`, the folder of `read` as read again, has gone (no record, no playlist) and
    // another folder's record holds the latest write id that `read` was read with, throws the
    // refusal (`doing` as in FolderEnd::refusal) that says a move took the video there. It
    // lists the whole destination, only for a folder that has gone.
    Async<void> refuseMovedAway(const LibraryVideo& read, const LibraryVideo& fresh, std::string_view doing) const;
    // The record to write in place of the folder's as read now; none when it needs no write.
    using MetadataChange = std::function<std::optional<VideoMetadata>(const LibraryVideo& stored)>;
    // Reads the folder (as readVideo does) and writes the changed record on the ETag that was
    // read; a write refused because another computer wrote the record in between reads the
    // folder again and changes it again (foundation/object_rewrite.h). Returns the folder with
    // the record written, or as read when none was needed. After the last refusal throws
    // recordConflictError; the change's own errors pass unchanged. The writes leave `writeID`
    // among the record's write ids when given (a random id otherwise). A write whose answer was
    // lost and whose folder has no record when read back is looked for in the records of the
    // other folders (a move keeps the write ids of the saves it carried): where one holds it,
    // that folder is returned as read. A record written where the folder had none is removed
    // again when the master playlist has gone by then (a deletion or a move ended the folder
    // while it was read), and the save is refused: it "is being deleted".
    Async<LibraryVideo> rewriteMetadata(std::string folder, MetadataChange change,
                                        std::optional<std::string> writeID = std::nullopt) const;
    // QuarloError::metadata: the record could not be saved because other computers kept changing it.
    static QuarloError recordConflictError(std::string_view folder);
    // The member in which the writes of a record leave their write ids; the record's reading
    // passes over it, and every rewrite of the record carries it on.
    static constexpr const char* recordWriteIDsMember = "write_ids";

    // ---- Changing.
    // New details, a new poster, both or neither. The folder is read again: of the details,
    // only the fields that differ from the record of `video` (the folder as the caller read it)
    // are written over the record read now; without a record in `video`, all of them.
    Async<LibraryVideo> change(LibraryVideo video, std::optional<VideoDetails> details,
                               std::optional<Poster> poster) const;
    Async<LibraryVideo> change(LibraryVideo video, Poster poster) const;
    // Writes the poster as the folder's "poster.jpg".
    Async<void> writePosterAlias(Poster poster, LibraryVideo video) const;
    // The subtitle tracks of the folder's master playlist, in its order.
    Async<std::vector<PublishedSubtitle>> publishedSubtitles(LibraryVideo video) const;

    // ---- Deleting: the record first says that the folder is being deleted (library/folder_end.h),
    // then "master.m3u8" goes first, "video.json" last.
    Async<void> deleteVideo(LibraryVideo video) const;
    // The same without the record's word first, for a folder the caller has claimed otherwise.
    Async<void> deleteFolder(LibraryVideo video) const;
    Async<void> deleteKeys(std::vector<std::string> keys, LibraryVideo video) const;
    // The master playlist; the other playlists and manifests; everything else; "video.json".
    static std::array<std::vector<std::string>, 4> deletionStages(const std::vector<std::string>& keys,
                                                                  const LibraryVideo& video);

    // The details a change writes (see change).
    static VideoDetails detailsToStore(const VideoDetails& stored, const LibraryVideo& read,
                                       const VideoDetails& edited);

    // ---- Moving to a new folder; its details are taken as change takes them. An old folder that
    // a replacement left half switched (another computer's, or this one's that cannot be finished
    // now) is kept, with the failure in the result, for that replacement to be finished in the
    // new folder.
    Async<VideoMove> move(LibraryVideo video, std::string name, VideoDetails details) const;
    // Everything but playlists and manifests; the other playlists and manifests; "master.m3u8".
    static std::array<std::vector<ObjectCopy>, 3> copyStages(const std::vector<ObjectCopy>& copies,
                                                             const LibraryVideo& video);
    Async<void> copyObject(ObjectCopy copy) const;
    // Deletes what it can of the keys, stage by stage; never fails.
    Async<void> discardKeys(std::vector<std::string> keys, LibraryVideo video) const;
    // What the folder's manifests name as they are read now: the root manifests' texts by key,
    // and the keys of the manifests, of the media playlists the master names and of the files
    // they name, with the poster files of the folder's record. None without a master playlist.
    struct NamedFiles {
        std::map<std::string, std::string> manifests;
        std::set<std::string> keys;
    };
    Async<std::optional<NamedFiles>> namedFiles(LibraryVideo video) const;

    // ---- Texts, catalogue and posters.
    // Writes a text object with the headers of `name`; a write refused for its condition counts
    // as done when the bucket holds exactly these bytes, else throws QuarloError::conflict(key).
    // Returns the ETag of the write's answer; none when it had none or the write counted as done.
    Async<std::optional<std::string>> writeText(std::string text, std::string name, std::string key,
                                                std::optional<WriteCondition> condition) const;
    // Takes the catalogue's ETag, reads the library and writes the catalogue on that ETag; a
    // refusal reads and derives it again, a few times, then throws QuarloError::conflict. Then
    // writes the home page's lists of that catalogue beside it (library/home_lists.h). Returns
    // what it wrote.
    Async<Catalog> writeCatalog() const;
    // The bytes of the poster the record names; none without one.
    Async<std::optional<Bytes>> posterData(LibraryVideo video) const;
    // A JPEG of the poster at most `maxPixelSize` on its longer side, kept in the cache.
    Async<std::optional<Bytes>> posterThumbnail(LibraryVideo video, int maxPixelSize) const;

    // ---- Replacing the media in place (library/replacement.h, library/manifest_switch.h).
    struct ReplacementEnd;
    // The folder as a replacement needs it; throws QuarloError::metadata for a folder that
    // cannot be changed or played.
    Async<ReplacementTarget> replacementTarget(std::string folder) const;
    // The WebVTT files of the tracks, in their order, fetched into `directory`; tracks whose
    // file the bucket lacks are left out.
    Async<std::vector<SubtitleTrack>> downloadSubtitles(std::vector<PublishedSubtitle> tracks, ReplacementTarget target,
                                                        std::filesystem::path directory) const;
    // The record, "poster.jpg" and the old files after a switch; never fails. A folder whose
    // video moved meanwhile is followed to where it moved when the manifests there are this
    // switch's (they name `subfolder`); otherwise the record's refusal is the metadataFailure.
    Async<ReplacementEnd> endReplacement(ReplacementTarget target, std::shared_ptr<BuiltFolder> folder,
                                         std::string subfolder) const;
    // Whether the folder's master playlist names files of `subfolder`.
    Async<bool> playsSubfolder(std::string folder, std::string subfolder) const;
    // The old version's files after a switch: every key of the folder but its root files and
    // those under `subfolder`. With this computer's record of switches they are recorded, to be
    // deleted once the grace period for a viewing of the old version (`oldDuration` seconds
    // long) has passed (library/old_files.h); without one they are deleted now.
    Async<void> deleteOldFiles(LibraryVideo video, VideoMetadata metadata, std::string subfolder,
                               std::optional<double> oldDuration = std::nullopt) const;
    // The audio files of the folder outside `subfolder` (publishing/audio_replacement.cpp), as
    // deleteOldFiles deletes the old files.
    Async<void> deleteOldAudioFiles(LibraryVideo video, std::string subfolder,
                                    std::optional<double> oldDuration = std::nullopt) const;
    // The folder's keys that `isOld` picks, listed now, recorded or deleted as deleteOldFiles says.
    Async<void> retireOldFiles(const LibraryVideo& video, std::function<bool(const std::string& key)> isOld,
                               std::optional<double> oldDuration) const;
    // Writes "manifest.mpd" (when given) and then "master.m3u8" under their ETags, putting the
    // old texts back after a failure where this switch's texts still lie.
    Async<void> switchManifests(CurrentManifests current, std::string master, std::optional<std::string> mpd,
                                ManifestChange change) const;

    // The retry rule of every bucket request.
    RetryPolicy retryPolicy() const { return options.retryPolicy(); }
    template <class Attempt>
    auto retrying(Attempt attempt) const {
        return withRetries(retryPolicy(), std::move(attempt));
    }
};

} // namespace QuarloCore
