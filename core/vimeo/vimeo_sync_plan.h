// The import plan: for every video of an account's list, whether it is already in the site
// (a complete folder carries its reference "vimeo:" + id), can be imported, or is not ready.
// Building and querying a plan touch neither the network nor the bucket, and cannot fail.
#pragma once

#include "batch/bulk_bucket_folder.h"
#include "library/video_metadata.h"
#include "media/audio_loudness.h"
#include "vimeo/vimeo_video.h"
#include "vimeo/vimeo_video_list.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace QuarloCore {

// Which videos that Vimeo does not show to everybody may be selected.
struct VimeoSelectionRule {
    bool includesPrivateVideos = false;  // nobody, contacts, users and any other privacy
    bool includesPasswordVideos = false; // password
    bool operator==(const VimeoSelectionRule&) const = default;

    // anybody, unlisted and disable always; password and the private ones as the rule says.
    bool allows(const VimeoVideo::Privacy& privacy) const;
};

class VimeoSyncPlan {
public:
    struct Decision {
        struct Imported {
            std::string folder; // as its BulkBucketFolder names it
            bool operator==(const Imported&) const = default;
        };
        struct Available {
            VideoVisibility visibility;
            bool operator==(const Available&) const = default;
        };
        struct NotReady {
            bool operator==(const NotReady&) const = default;
        };
        std::variant<Imported, Available, NotReady> value;

        static Decision imported(std::string folder) { return {Imported{std::move(folder)}}; }
        static Decision available(VideoVisibility visibility) { return {Available{visibility}}; }
        static Decision notReady() { return {NotReady{}}; }

        bool isImported() const { return std::holds_alternative<Imported>(value); }
        bool isAvailable() const { return std::holds_alternative<Available>(value); }
        bool isNotReady() const { return std::holds_alternative<NotReady>(value); }
        // The same case, payloads ignored.
        bool hasSameCase(const Decision& other) const { return value.index() == other.value.index(); }
        bool operator==(const Decision&) const = default;
    };

    struct Entry {
        VimeoVideo video; // with its subtitle summary when one is known
        Decision decision;
        // For an imported video, the loudness its folder records.
        std::optional<AudioLoudness> audioLoudness;
        bool operator==(const Entry&) const = default;

        const std::string& id() const { return video.id; }
        bool isAvailable() const { return decision.isAvailable(); }
        bool isImported() const { return decision.isImported(); }
        bool hasVimeoFile() const { return video.file.has_value(); }
    };

    VimeoAccount account;
    std::vector<Entry> entries; // one per video, in list order
    Timestamp readAt;
    AudioLoudness siteAudioLoudness = AudioLoudness::broadcast;

    VimeoSyncPlan() = default;
    VimeoSyncPlan(VimeoVideoList list, const std::vector<BulkBucketFolder>& folders, AudioLoudness siteAudioLoudness);

    bool operator==(const VimeoSyncPlan&) const = default;

    // "vimeo:" + the id, unchanged.
    static std::string reference(std::string_view videoID);
    // anybody gives public, every other privacy unlisted.
    static VideoVisibility visibility(const VimeoVideo::Privacy& privacy);

    // The plan's account, videos (with their summaries) and readAt.
    VimeoVideoList videoList() const;
    // Carries over each earlier video's summary (none included) where the count of text
    // tracks is unchanged.
    void keepSubtitles(const VimeoVideoList& earlier);
    void setSubtitles(const std::map<std::string, VimeoSubtitleSummary>& summaries);
    // The available entries of those ids, with the imported ones too when asked; never the
    // not-ready ones; in plan order.
    std::vector<Entry> entriesFor(const std::unordered_set<std::string>& ids, bool includingImported) const;
    // The entries whose decision has the same case, payloads ignored.
    std::size_t count(const Decision& decision) const;
    // Available entries that the rule allows and that have a local file or a Vimeo file.
    std::unordered_set<std::string> selectableIDs(const VimeoSelectionRule& rule,
                                                  const std::map<std::string, std::filesystem::path>& files) const;
};

} // namespace QuarloCore
