// Replacing the audio of a published video: the new audio renditions built like a publish's
// (encoded, packaged, chunked), and the switch of the folder's two manifests to them.
#pragma once

#include "media/audio_loudness.h"
#include "media/audio_rendition.h"
#include "media/chunker.h"
#include "media/tools.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// The new audio renditions of an audio-only replacement, built on this Mac.
class BuiltAudio {
public:
    std::vector<EncodedAudio> audio;                   // the renditions, in order (none for a source without audio)
    std::filesystem::path directory;                   // holds `media` and `playlists`
    std::uint64_t byteCount = 0;                       // the size of `media` and `playlists`
    std::vector<std::string> media;                    // chunk files, relative to `directory`
    std::vector<std::string> playlists;                // the renditions' playlists, relative to `directory`
    std::string master;                                // the packager's master playlist of the audio alone
    std::string mpd;                                   // its DASH manifest, rewritten to chunk byte ranges
    std::optional<std::filesystem::path> work;         // the build's work directory; the upload step removes it
    std::shared_ptr<const void> workLock;              // held while the build lives, so its work directory is not stale
    AudioLoudness loudness = AudioLoudness::broadcast; // the treatment the renditions were encoded with

    // Encodes the renditions of `source` with the loudness treatment (at once), packages them
    // into 6-second segments and chunks them: "intermediate" and "publish" in `workDirectory`,
    // "intermediate" removed at the end. Reports the share done (0...1). Throws the encoder's,
    // the packager's and the chunker's errors, and CancellationError.
    static Async<std::shared_ptr<BuiltAudio>> build(Tools tools, AudioSource source,
                                                    std::vector<AudioRendition> renditions, AudioLoudness loudness,
                                                    std::filesystem::path workDirectory,
                                                    std::function<void(double fraction)> onFraction = {},
                                                    std::uint64_t maxChunkBytes = Chunker::defaultMaxChunkBytes);
};

namespace AudioSwitch {

// The published master playlist with the audio renditions of `audioMaster` (their URIs under
// `subfolder`) in place of its own, where its own stood (before the first variant when it
// had none). The variants' AUDIO attribute and the audio codecs in their CODECS follow the
// new audio; everything else stays. Lines end in LF.
std::string master(std::string_view master, std::string_view audioMaster, std::string_view subfolder);

// The published DASH manifest with the audio AdaptationSets of `audioMPD` (references under
// `subfolder`, ids after every id of the manifest) in place of its own, where its own stood
// (before the first text set when it had none). An empty `audioMPD` removes the audio.
// Throws the errors of parseMPDPeriod.
std::string mpd(std::string_view mpd, std::string_view audioMPD, std::string_view subfolder);

} // namespace AudioSwitch
} // namespace QuarloCore
