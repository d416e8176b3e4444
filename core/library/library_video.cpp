#include "library/library_video.h"

#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"

#include <stdexcept>

namespace QuarloCore {

std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QuarloError& e) {
        return e.description();
    } catch (const DecodingError& e) {
        return "The data cannot be read: " + e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

LibraryVideo::MetadataFile LibraryVideo::MetadataFile::fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes) {
    if (!bytes) return missing();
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

std::optional<BulkBucketFolder> LibraryVideo::bulkFolder() const {
    const auto* record = metadata();
    if (!record) return std::nullopt;
    return BulkBucketFolder{folderPath(), record->details.reference, isComplete, record->assumedAudioLoudness()};
}

} // namespace QuarloCore
