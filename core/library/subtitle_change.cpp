#include "library/subtitle_change.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "library/manifest_switch.h"
#include "library/naming.h"
#include "platform/errors.h"
#include "platform/tasks.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace QuarloCore {

namespace {

// A new track with its WebVTT text, read before anything is written.
struct NewTrack {
    SubtitleTrack track;
    std::string webVTT;
};

NewTrack readNewTrack(SubtitleTrack track) {
    SubtitleDocument document(track.file);
    return NewTrack{std::move(track), std::move(document.webVTT)};
}

// Seconds of a WebVTT timestamp, "mm:ss.ttt" or "hh:mm:ss.ttt"; none for anything else.
std::optional<double> timestampSeconds(std::string_view text) {
    double seconds = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t colon = text.find(':', start);
        const std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        double value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        seconds = seconds * 60 + value;
        if (colon == std::string_view::npos) return seconds;
        start = colon + 1;
    }
    return std::nullopt;
}

// The end of the last cue, for a folder whose record has no duration.
double lastCueEnd(std::string_view webVTT) {
    double latest = 0;
    std::size_t at = 0;
    while ((at = webVTT.find("-->", at)) != std::string_view::npos) {
        at += 3;
        while (at < webVTT.size() && (webVTT[at] == ' ' || webVTT[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < webVTT.size() && webVTT[end] != ' ' && webVTT[end] != '\t' && webVTT[end] != '\n') ++end;
        if (const auto seconds = timestampSeconds(webVTT.substr(at, end - at))) latest = std::max(latest, *seconds);
    }
    return latest;
}

// A manifest is read back whole into memory, within UrlRequest::defaultMaxResponseBytes: a
// longer one is refused before anything is written, as no later read could take it.
void refuseUnreadable(const std::string& folder, const char* name, std::size_t size) {
    constexpr std::uint64_t readable = UrlRequest::defaultMaxResponseBytes;
    if (size <= readable) return;
    throw QuarloError::metadata("cannot change the subtitles of \u201C" + folder + "\u201D: its " + name +
                                " would hold " + Naming::groupedDecimal(size) + " bytes, more than the " +
                                Naming::groupedDecimal(readable) + " bytes Quarlo reads of a manifest");
}

bool declares(const std::vector<PublishedSubtitle>& tracks, const std::string& baseName) {
    return std::any_of(tracks.begin(), tracks.end(), [&](const auto& track) { return track.baseName == baseName; });
}

} // namespace

Async<SubtitleChangeResult> SubtitleChange::apply(std::string folder, Library library) const {
    co_await checkCancellation();
    const LibraryVideo video = co_await library.readVideo(folder);
    const VideoMetadata metadata = Library::requireChangeable(video);
    const auto bucket = library.destination.bucket;

    const std::string masterKey = video.hlsKey();
    std::optional<TaggedObject> master = co_await library.retrying([&] { return bucket->getTaggedObject(masterKey); });
    if (!master)
        throw QuarloError::metadata("cannot change the subtitles of \u201C" + folder + "\u201D: it is not playable");
    const std::string mpdKey = video.dashKey();
    std::optional<TaggedObject> mpd = co_await library.retrying([&] { return bucket->getTaggedObject(mpdKey); });
    const std::string masterText = decodeUTF8Lossy(master->data);
    // Manifests that play different media are another computer's switch between its two writes
    // (or one that did not end): a change made on both would name files of two versions.
    if (mpd && !playSameMedia(masterText, decodeUTF8Lossy(mpd->data)))
        throw manifestConflictError(folder, ManifestChange::subtitles);
    const std::vector<PublishedSubtitle> tracks = PublishedSubtitle::all(masterText);

    // Tracks named here that the master no longer declares were changed by someone else.
    for (const auto& baseName : removed)
        if (!declares(tracks, baseName)) throw manifestConflictError(folder, ManifestChange::subtitles);
    for (const auto& replacement : replaced)
        if (!declares(tracks, replacement.baseName) ||
            std::find(removed.begin(), removed.end(), replacement.baseName) != removed.end())
            throw manifestConflictError(folder, ManifestChange::subtitles);

    // Every new file is read, and every language checked, before anything is written.
    std::vector<PublishedSubtitle> kept;
    std::vector<PublishedSubtitle> gone;
    for (const auto& track : tracks) {
        const bool isRemoved = std::find(removed.begin(), removed.end(), track.baseName) != removed.end();
        const bool isReplaced = std::any_of(replaced.begin(), replaced.end(), [&](const Replacement& replacement) {
            return replacement.baseName == track.baseName;
        });
        (isRemoved || isReplaced ? gone : kept).push_back(track);
    }
    std::vector<std::pair<std::string, NewTrack>> replacements; // by base name
    for (const auto& replacement : replaced) {
        const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const auto& published) {
            return published.baseName == replacement.baseName;
        });
        replacements.emplace_back(replacement.baseName,
                                  readNewTrack(SubtitleTrack{replacement.file, replacement.language, track->kind}));
    }
    std::vector<NewTrack> additions;
    for (const auto& track : added) additions.push_back(readNewTrack(track));

    double duration = metadata.duration.value_or(0);
    if (!(duration > 0)) {
        for (const auto& [baseName, replacement] : replacements)
            duration = std::max(duration, lastCueEnd(replacement.webVTT));
        for (const auto& addition : additions) duration = std::max(duration, lastCueEnd(addition.webVTT));
    }

    const bool writesFiles = !replacements.empty() || !additions.empty();
    const std::optional<std::string> subfolder =
        writesFiles ? std::optional<std::string>("r-" + Naming::randomSuffix()) : std::nullopt;
    SubtitleNamesInUse namesInUse(kept);
    std::vector<ManifestSubtitle> entries;
    std::vector<std::pair<SubtitleStream, const NewTrack*>> streams;
    const auto addStream = [&](const NewTrack& file) {
        SubtitleStream stream = SubtitleStream::make(file.track, file.webVTT.size(), duration, subfolder, namesInUse);
        entries.push_back(ManifestSubtitle::added(stream));
        streams.emplace_back(std::move(stream), &file);
    };
    for (const auto& track : tracks) {
        if (std::find(removed.begin(), removed.end(), track.baseName) != removed.end()) continue;
        const auto replacement = std::find_if(replacements.begin(), replacements.end(),
                                              [&](const auto& entry) { return entry.first == track.baseName; });
        if (replacement != replacements.end())
            addStream(replacement->second);
        else
            entries.push_back(ManifestSubtitle::kept(track));
    }
    for (const auto& addition : additions) addStream(addition);

    std::string newMaster = ManifestSubtitle::master(entries, masterText);
    std::optional<std::string> newMPD;
    if (mpd) newMPD = ManifestSubtitle::mpd(entries, decodeUTF8Lossy(mpd->data));
    refuseUnreadable(folder, "master.m3u8", newMaster.size());
    if (newMPD) refuseUnreadable(folder, "manifest.mpd", newMPD->size());

    // The new files: each track's WebVTT text, then its playlist.
    std::vector<std::string> written;
    std::exception_ptr failure;
    try {
        for (const auto& [stream, file] : streams) {
            const std::string base = video.prefix + stream.publishedBaseName();
            written.push_back(base + ".vtt");
            co_await library.writeText(file->webVTT, stream.baseName + ".vtt", base + ".vtt", std::nullopt);
            written.push_back(base + ".m3u8");
            co_await library.writeText(stream.mediaPlaylist(duration), stream.baseName + ".m3u8", base + ".m3u8",
                                       std::nullopt);
        }
        co_await checkCancellation();
        // Once begun, the switch ends (or puts the old manifests back) whatever the caller does.
        co_await uncancellable(library.switchManifests(CurrentManifests(video, *master, mpd), newMaster, newMPD,
                                                       ManifestChange::subtitles));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // After a failed restore either manifest may name the new files: they stay.
        if (!written.empty() && !isManifestRestoreFailure(failure))
            co_await uncancellable(library.discardKeys(written, video));
        std::rethrow_exception(failure);
    }

    SubtitleChangeResult result;
    result.tracks = PublishedSubtitle::all(newMaster);
    std::vector<std::string> oldKeys;
    for (const auto& track : gone) {
        oldKeys.push_back(video.prefix + track.baseName + ".m3u8");
        oldKeys.push_back(video.prefix + track.baseName + ".vtt");
    }
    if (!oldKeys.empty()) {
        try {
            co_await uncancellable(library.deleteKeys(std::move(oldKeys), video));
        } catch (...) {
            result.oldFilesFailure = std::current_exception();
        }
    }
    co_return result;
}

} // namespace QuarloCore
