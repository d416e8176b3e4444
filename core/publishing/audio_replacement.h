// Replacing only the audio of a published video: the result of the run.
#pragma once

#include "library/video_metadata.h"

#include <exception>
#include <optional>
#include <string_view>

namespace QuarloCore {

// The folder plays the new audio; a failure is a step after the switch that went wrong
// without undoing it.
struct AudioReplacement {
    std::optional<double> uploadRate;      // bytes per second
    std::optional<VideoMetadata> metadata; // the record as written; none when metadataFailure is set
    std::exception_ptr metadataFailure;    // reading the record back, its check or its write
    std::exception_ptr oldFilesFailure;    // listing or deleting the old audio files

    AudioReplacement() = default;
};

// Whether a file of a video folder (its name relative to the folder) belongs to an audio
// rendition: an "a_" name at the folder's root or in a replacement subfolder.
bool isAudioFileName(std::string_view name);

} // namespace QuarloCore
