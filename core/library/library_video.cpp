#include "library/library_video.h"

#include "foundation/error_description.h"
#include "foundation/object_rewrite.h"
#include "library/library.h"
#include "library/naming.h"

namespace QuarloCore {

LibraryVideo::MetadataFile LibraryVideo::MetadataFile::oversized() {
    return unreadable(std::string(VideoMetadata::fileName) + " holds more than " +
                      Naming::groupedDecimal(VideoMetadata::maxFileBytes) +
                      " bytes, more than a video's details can hold, so Quarlo did not read it.");
}

LibraryVideo::WriteIDs LibraryVideo::writeIDsOf(std::span<const std::uint8_t> bytes) {
    return {ObjectRewrite::writeIDs(Bytes(bytes.begin(), bytes.end()), std::string(Library::recordWriteIDsMember))};
}

LibraryVideo::MetadataFile
LibraryVideo::MetadataFile::fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes) {
    if (!bytes) return missing();
    if (bytes->size() > VideoMetadata::maxFileBytes) return oversized();
    try {
        return valid(VideoMetadata::fromJSONData(*bytes));
    } catch (...) {
        return unreadable(errorDescription(std::current_exception()));
    }
}

const VideoMetadata* LibraryVideo::MetadataFile::metadata() const {
    if (const auto* valid = std::get_if<Valid>(&value)) return &valid->metadata;
    return nullptr;
}

std::optional<std::string> LibraryVideo::posterKey() const {
    const auto* record = metadata();
    if (!record || !record->poster) return std::nullopt;
    return prefix + record->poster->name;
}

std::optional<std::string> LibraryVideo::posterAliasKey() const {
    const auto* record = metadata();
    if (!record || !record->poster) return std::nullopt;
    return prefix + "poster.jpg";
}

std::string LibraryVideo::folderPath() const {
    return prefix.ends_with('/') ? prefix.substr(0, prefix.size() - 1) : prefix;
}

std::string LibraryVideo::title() const {
    const auto* record = metadata();
    if (record && !record->details.title.empty()) return record->details.title;
    return folder;
}

std::optional<VideoVisibility> LibraryVideo::visibility() const {
    if (const auto* record = metadata()) return record->details.visibility;
    if (metadataFile.isMissing()) return VideoVisibility::public_;
    return std::nullopt;
}

} // namespace QuarloCore
