// The changes of the simulated library: details and posters, moves, subtitles, deletes and
// cache purges.
#include "common/formatting.h"
#include "library/naming.h"
#include "simulation/fake_library_service.h"
#include "simulation/placeholder_poster.h"

#include <algorithm>

namespace Quarlo {

namespace Naming = QuarloCore::Naming;

namespace {

// Only the fields changed from the entry as the caller read it, as the live library stores them.
VideoDetails detailsToStore(const VideoDetails& stored, const LibraryEntry& read, const VideoDetails& edited) {
    const VideoRecord* opened = read.metadataFile.record();
    if (!opened) return edited;
    const VideoDetails& was = opened->details;
    const std::string title = edited.title() != was.title() ? edited.title() : stored.title();
    const std::optional<std::string> reference =
        edited.reference() != was.reference() ? edited.reference() : stored.reference();
    const std::optional<std::string> description =
        edited.description() != was.description() ? edited.description() : stored.description();
    const Visibility visibility = edited.visibility() != was.visibility() ? edited.visibility() : stored.visibility();
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    return VideoDetails::make(title, view(reference), view(description), visibility);
}

} // namespace

Async<LibraryEntry> FakeLibraryService::change(const LibraryEntry& entry, std::optional<VideoDetails> details,
                                               std::optional<PosterImage> poster, const BucketAccess& access) {
    co_await sleep_(configuration_.latency);
    if (hasMarker(entry.folder)) throw SimulatedError::changeFailed(entry.folder);
    std::lock_guard lock(mutex_);
    const auto stored = state_.folders.find(entry.folder);
    if (stored == state_.folders.end()) throw SimulatedError::noFolder(entry.folder);
    Folder folder = stored->second;
    if (const auto movedTo = state_.movedDuringChange.find(entry.folder); movedTo != state_.movedDuringChange.end()) {
        state_.folders.erase(stored);
        folder.name = movedTo->second;
        state_.folders[folder.name] = folder;
        state_.movedDuringChange.erase(movedTo);
    }
    const auto now = std::chrono::system_clock::now();
    const bool missing = std::holds_alternative<LibraryEntry::MetadataFile::Missing>(folder.metadataFile.value);
    if (!folder.metadataFile.record() && !(missing && folder.isComplete))
        throw SimulatedError::notEditable(folder.name);
    VideoRecord record = folder.metadataFile.record() ? *folder.metadataFile.record() : newRecord(folder.name, now);
    if (poster) {
        if (state_.failsPosterUploads) throw SimulatedError::posterUploadFailed();
        folder.posterFiles[poster->name] = poster->jpeg;
        ++state_.posterUploads;
        if (record.poster && record.poster->name != poster->name) folder.posterFiles.erase(record.poster->name);
        record.poster = PosterInfo{poster->name, poster->width, poster->height};
    }
    if (details) record.details = detailsToStore(record.details, entry, *details);
    record.updated = now;
    folder.metadataFile = LibraryEntry::MetadataFile::valid(std::move(record));
    state_.folders[folder.name] = folder;
    co_return FakeLibraryService::entry(folder, access);
}

Async<LibraryEntry> FakeLibraryService::updateVideo(LibraryEntry entry, VideoDetails details,
                                                    std::optional<PosterImage> poster, BucketAccess access) {
    co_return co_await change(entry, std::move(details), std::move(poster), access);
}

Async<LibraryEntry> FakeLibraryService::setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                                          BucketAccess access) {
    auto poster = placeholderPoster(image);
    if (!poster) throw SimulatedError::notAnImage(image.filename().string());
    co_return co_await change(entry, std::nullopt, std::move(poster), access);
}

Async<MovedVideo> FakeLibraryService::moveToNewLink(LibraryEntry entry, VideoDetails details,
                                                    std::optional<PosterImage> poster, BucketAccess access) {
    const LibraryEntry changed = co_await change(entry, std::nullopt, std::move(poster), access);
    std::string base = makeSlug(details.title());
    if (base.empty()) base = std::string(Naming::defaultName);
    const std::string wanted =
        Naming::suffixed(base, configuration_.newLinkPart ? *configuration_.newLinkPart : Naming::randomSuffix());

    std::lock_guard lock(mutex_);
    const auto stored = state_.folders.find(changed.folder);
    if (stored == state_.folders.end() || !stored->second.metadataFile.record())
        throw SimulatedError::noFolder(changed.folder);
    // A taken name (a fixed link part used twice) would lose a folder: the first free numbered
    // variant is used instead.
    std::string name = wanted;
    for (std::int64_t k = 1; name == changed.folder || state_.folders.contains(name); ++k)
        name = Naming::numbered(wanted, k);
    Folder moved = stored->second;
    VideoRecord record = *moved.metadataFile.record();
    record.details = detailsToStore(record.details, entry, details);
    moved.metadataFile = LibraryEntry::MetadataFile::valid(std::move(record));
    moved.name = name;
    std::optional<std::string> problem;
    if (state_.failsOldFolderDelete) {
        Folder left = moved;
        left.name = changed.folder;
        left.isComplete = false;
        stored->second = std::move(left);
        problem = SimulatedError::oldFolderNotDeleted().description();
    } else {
        state_.folders.erase(stored);
    }
    state_.folders[name] = moved;
    co_return MovedVideo{FakeLibraryService::entry(moved, access), std::move(problem)};
}

Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
FakeLibraryService::changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess) {
    co_await sleep_(configuration_.latency);
    if (hasMarker(entry.folder)) throw SimulatedError::changeFailed(entry.folder);
    std::lock_guard lock(mutex_);
    const auto stored = state_.folders.find(entry.folder);
    std::vector<LibrarySubtitle> tracks;
    if (stored != state_.folders.end()) tracks = stored->second.subtitles;
    std::erase_if(tracks, [&](const LibrarySubtitle& track) {
        return std::find(change.removed.begin(), change.removed.end(), track) != change.removed.end();
    });
    for (const auto& replacement : change.replaced) {
        const auto at = std::find(tracks.begin(), tracks.end(), replacement.track);
        if (at != tracks.end())
            *at = subtitleTrack(replacement.file.language);
        else
            tracks.push_back(subtitleTrack(replacement.file.language));
    }
    for (const auto& added : change.added) tracks.push_back(subtitleTrack(added.language));
    if (stored != state_.folders.end()) stored->second.subtitles = tracks;
    std::optional<std::string> problem;
    if (state_.failsOldSubtitleDelete) problem = SimulatedError::oldSubtitlesNotDeleted().description();
    co_return std::pair{std::move(tracks), std::move(problem)};
}

Async<void> FakeLibraryService::deleteVideo(LibraryEntry entry, BucketAccess) {
    co_await sleep_(configuration_.latency);
    if (hasMarker(entry.folder)) throw SimulatedError::changeFailed(entry.folder);
    std::lock_guard lock(mutex_);
    state_.folders.erase(entry.folder);
}

Async<void> FakeLibraryService::purge(std::string prefix, bool posterPurge, bool usedSetupToken) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (!usedSetupToken && !configuration_.dailyTokenCanPurge) throw CachePurgeError::dailyTokenCannotPurge();
    if (usedSetupToken && state_.failsSetupPurge) throw SimulatedError::purgeFailed();
    (posterPurge ? state_.posterPurges : state_.purges).push_back(Purge{std::move(prefix), usedSetupToken});
}

Async<void> FakeLibraryService::purgeFolder(std::string prefix, BucketAccess, std::optional<SetupToken> token) {
    co_await purge(std::move(prefix), false, token.has_value());
}

Async<void> FakeLibraryService::purgePoster(LibraryEntry entry, BucketAccess, std::optional<SetupToken> token) {
    co_await purge(entry.prefix, true, token.has_value());
}

} // namespace Quarlo
