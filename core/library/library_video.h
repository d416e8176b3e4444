// One video folder of a library as read from the bucket, and the progress of a full read.
#pragma once

#include "foundation/error_description.h"
#include "library/video_metadata.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace QuarloCore {

struct LibraryVideo {
    // The latest write id of the record as it was read (none when it had none): a move carries
    // it into the record of the folder it takes the video to, where it finds the video once this
    // folder has gone. It says nothing of the video: videos are equal whatever id they were read
    // with.
    struct RecordWriteID {
        std::optional<std::string> latest;
        bool operator==(const RecordWriteID&) const { return true; }
    };

    // The state of a folder's "video.json".
    struct MetadataFile {
        struct Valid {
            VideoMetadata metadata;
            bool operator==(const Valid&) const = default;
        };
        struct Unreadable {
            std::string reason; // the read's error as a user reads it
            bool operator==(const Unreadable&) const = default;
        };
        struct Missing {
            bool operator==(const Missing&) const = default;
        };
        std::variant<Valid, Unreadable, Missing> value;

        static MetadataFile valid(VideoMetadata metadata) { return {Valid{std::move(metadata)}}; }
        static MetadataFile unreadable(std::string reason) { return {Unreadable{std::move(reason)}}; }
        static MetadataFile missing() { return {Missing{}}; }
        // A file longer than VideoMetadata::maxFileBytes, unreadable in words.
        static MetadataFile oversized();
        // None gives missing; bytes that read as a record give valid, others unreadable (more
        // than VideoMetadata::maxFileBytes as oversized, without being parsed).
        static MetadataFile fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes);
        // The same, with the latest write id that the bytes hold put into `writeID`, from one parse.
        static MetadataFile fromBytes(const std::optional<std::span<const std::uint8_t>>& bytes,
                                      RecordWriteID& writeID);

        const VideoMetadata* metadata() const;
        bool isMissing() const { return std::holds_alternative<Missing>(value); }
        bool isUnreadable() const { return std::holds_alternative<Unreadable>(value); }

        bool operator==(const MetadataFile&) const = default;
    };

    std::string folder;
    std::string prefix; // destination prefix + folder + "/"
    MetadataFile metadataFile = MetadataFile::missing();
    bool isComplete = false; // prefix + "master.m3u8" exists
    RecordWriteID recordWriteID;

    LibraryVideo() = default;
    LibraryVideo(std::string folder, std::string prefix, MetadataFile metadataFile, bool isComplete)
        : folder(std::move(folder)), prefix(std::move(prefix)), metadataFile(std::move(metadataFile)),
          isComplete(isComplete) {}

    bool operator==(const LibraryVideo&) const = default;

    // A video is identified by its key prefix.
    const std::string& id() const { return prefix; }
    std::string metadataKey() const { return prefix + VideoMetadata::fileName; }
    std::string hlsKey() const { return prefix + "master.m3u8"; }
    std::string dashKey() const { return prefix + "manifest.mpd"; }
    std::string key(std::string_view name) const { return prefix + std::string(name); }
    // Only for a valid record with a poster.
    std::optional<std::string> posterKey() const;
    std::optional<std::string> posterAliasKey() const;
    std::string folderPath() const;
    const VideoMetadata* metadata() const { return metadataFile.metadata(); }
    // The record's title when valid and not empty, else the folder name.
    std::string title() const;
    // The record's visibility; public for a missing record; none for an unreadable one.
    std::optional<VideoVisibility> visibility() const;
};

// What a full read reports: the video folders found so far, or the records fetched so far.
struct LibraryReadProgress {
    struct Listing {
        std::int64_t folders = 0;
        bool operator==(const Listing&) const = default;
    };
    struct Reading {
        std::int64_t read = 0;
        std::int64_t total = 0;
        bool operator==(const Reading&) const = default;
    };
    std::variant<Listing, Reading> value;

    static LibraryReadProgress listing(std::int64_t folders) { return {Listing{folders}}; }
    static LibraryReadProgress reading(std::int64_t read, std::int64_t total) { return {Reading{read, total}}; }
    bool operator==(const LibraryReadProgress&) const = default;
};

} // namespace QuarloCore
