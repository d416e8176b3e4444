#include "vimeo/vimeo_sync_plan.h"

#include "batch/bulk_reference_index.h"

#include <unordered_map>

namespace QuarloCore {

bool VimeoSelectionRule::allows(const VimeoVideo::Privacy& privacy) const {
    using Case = VimeoVideo::Privacy::Case;
    switch (privacy.value()) {
    case Case::anybody:
    case Case::unlisted:
    case Case::disable: return true;
    case Case::password: return includesPasswordVideos;
    case Case::nobody:
    case Case::contacts:
    case Case::users:
    case Case::other: return includesPrivateVideos;
    }
    return includesPrivateVideos;
}

std::string VimeoSyncPlan::reference(std::string_view videoID) { return "vimeo:" + std::string(videoID); }

VideoVisibility VimeoSyncPlan::visibility(const VimeoVideo::Privacy& privacy) {
    return privacy.value() == VimeoVideo::Privacy::Case::anybody ? VideoVisibility::public_ : VideoVisibility::unlisted;
}

VimeoSyncPlan::VimeoSyncPlan(VimeoVideoList list, const std::vector<BulkBucketFolder>& folders,
                             AudioLoudness siteAudioLoudness)
    : account(std::move(list.account)), readAt(list.readAt), siteAudioLoudness(siteAudioLoudness) {
    const BulkReferenceIndex index(folders);
    std::unordered_map<std::string, const BulkBucketFolder*> byFolder;
    byFolder.reserve(folders.size());
    for (const auto& folder : folders) byFolder.emplace(folder.folder, &folder); // the first stays

    entries.reserve(list.videos.size());
    for (auto& video : list.videos) {
        Entry entry{std::move(video), Decision::notReady(), std::nullopt};
        // The index trims references and compares them up to canonical equivalence.
        if (const auto folder = index.publishedFolder(reference(entry.video.id))) {
            entry.decision = Decision::imported(*folder);
            if (const auto found = byFolder.find(*folder); found != byFolder.end())
                entry.audioLoudness = found->second->audioLoudness;
        } else if (entry.video.isReady) {
            entry.decision = Decision::available(visibility(entry.video.privacy));
        }
        entries.push_back(std::move(entry));
    }
}

VimeoVideoList VimeoSyncPlan::videoList() const {
    VimeoVideoList list{account, {}, readAt};
    list.videos.reserve(entries.size());
    for (const auto& entry : entries) list.videos.push_back(entry.video);
    return list;
}

void VimeoSyncPlan::keepSubtitles(const VimeoVideoList& earlier) {
    std::unordered_map<std::string, const VimeoVideo*> byID;
    byID.reserve(earlier.videos.size());
    for (const auto& video : earlier.videos) byID.emplace(video.id, &video);
    for (auto& entry : entries) {
        const auto found = byID.find(entry.video.id);
        if (found != byID.end() && found->second->textTrackCount == entry.video.textTrackCount)
            entry.video.subtitles = found->second->subtitles;
    }
}

void VimeoSyncPlan::setSubtitles(const std::map<std::string, VimeoSubtitleSummary>& summaries) {
    if (summaries.empty()) return;
    for (auto& entry : entries)
        if (const auto found = summaries.find(entry.video.id); found != summaries.end())
            entry.video.subtitles = found->second;
}

std::vector<VimeoSyncPlan::Entry> VimeoSyncPlan::entriesFor(const std::unordered_set<std::string>& ids,
                                                            bool includingImported) const {
    std::vector<Entry> chosen;
    for (const auto& entry : entries) {
        const bool wanted = entry.isAvailable() || (includingImported && entry.isImported());
        if (wanted && ids.contains(entry.video.id)) chosen.push_back(entry);
    }
    return chosen;
}

std::size_t VimeoSyncPlan::count(const Decision& decision) const {
    std::size_t matching = 0;
    for (const auto& entry : entries)
        if (entry.decision.hasSameCase(decision)) ++matching;
    return matching;
}

std::unordered_set<std::string>
VimeoSyncPlan::selectableIDs(const VimeoSelectionRule& rule,
                             const std::map<std::string, std::filesystem::path>& files) const {
    std::unordered_set<std::string> ids;
    for (const auto& entry : entries)
        if (entry.isAvailable() && rule.allows(entry.video.privacy) &&
            (files.contains(entry.video.id) || entry.hasVimeoFile()))
            ids.insert(entry.video.id);
    return ids;
}

} // namespace QuarloCore
