// The last list of a Vimeo account's videos, kept on this computer for the token that read it.
#pragma once

#include "library/iso8601_style.h"
#include "vimeo/vimeo_video.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct VimeoVideoList {
    VimeoAccount account;
    std::vector<VimeoVideo> videos; // in the order they were read
    Timestamp readAt;
    bool operator==(const VimeoVideoList&) const = default;
};

// One JSON file ("vimeo-videos.json" in a site's cache folder) with version 1, the SHA-256 of
// the token (never the token) and, of each video, what a plan needs: no descriptions, links,
// sizes or thumbnails. Neither operation fails its caller.
class VimeoVideoListStore {
public:
    static constexpr std::string_view fileName = "vimeo-videos.json";
    static constexpr int version = 1;

    explicit VimeoVideoListStore(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    // The stored list when the file reads, has version 1 and was saved for this token.
    std::optional<VimeoVideoList> load(std::string_view token) const;
    // Replaces the file atomically, creating its folder; failures are dropped.
    void save(const VimeoVideoList& list, std::string_view token) const;

    // The stored form: compact, "/" written as "\/", dates as seconds since 2001-01-01 UTC.
    static std::string encode(const VimeoVideoList& list, std::string_view token);
    // None for anything but a stored list of version 1 saved for this token.
    static std::optional<VimeoVideoList> decode(std::string_view text, std::string_view token);
    // Lower-case hexadecimal SHA-256 of the token's UTF-8 bytes.
    static std::string tokenHash(std::string_view token);

    bool operator==(const VimeoVideoListStore&) const = default;

private:
    std::filesystem::path file_;
};

} // namespace QuarloCore
