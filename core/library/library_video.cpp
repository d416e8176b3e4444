#include "library/library_video.h"

#include "foundation/error_description.h"
#include "foundation/record_json.h"
#include "library/library.h"
#include "library/naming.h"

namespace QuarloCore {

LibraryVideo::MetadataFile LibraryVideo::MetadataFile::oversized() {
    return unreadable(std::string(VideoMetadata::fileName) + " holds more than " +
                      Naming::groupedDecimal(VideoMetadata::maxFileBytes) +
                      " bytes, more than a video's details can hold, so Quarlo did not read it.");
}

LibraryVideo::MetadataFile
LibraryVideo::MetadataFile::fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes) {
    RecordWriteID unused;
    return fromBytes(bytes, unused);
}

LibraryVideo::MetadataFile
LibraryVideo::MetadataFile::fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes,
                                      RecordWriteID& writeID) {
    writeID.latest.reset();
    if (!bytes) return missing();
    if (bytes->size() > VideoMetadata::maxFileBytes) return oversized();
    try {
        const json::value document =
            RecordJson::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        const json::value* ids =
            document.is_object() ? document.as_object().if_contains(Library::recordWriteIDsMember) : nullptr;
        if (ids && ids->is_array() && !ids->as_array().empty() && ids->as_array().back().is_string())
            writeID.latest = std::string(ids->as_array().back().as_string());
        return valid(VideoMetadata::fromJson(document));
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
