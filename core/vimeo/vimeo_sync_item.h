// The values that cross a Vimeo import run: the user's choice for one video, the batch item
// of each chosen video, the progress snapshots and the end result, and the run's shared
// record of subtitle problems. None of their operations fails.
#pragma once

#include "batch/batch_item.h"
#include "batch/bulk_row_outcome.h"
#include "library/video_metadata.h"
#include "vimeo/vimeo_sync_plan.h"
#include "vimeo/vimeo_video.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QuarloCore {

// What the user chose for one video; a chosen video without a choice behaves as this with
// both fields absent.
struct VimeoImportChoice {
    std::optional<std::filesystem::path> file; // published instead of the Vimeo download
    std::optional<VideoVisibility> visibility; // instead of the plan's, for an available video
    bool operator==(const VimeoImportChoice&) const = default;
};

// One video of a run; its fields are fixed when it is made.
class VimeoSyncItem {
public:
    VimeoSyncItem(int index, VimeoVideo video, VideoVisibility visibility, std::optional<std::filesystem::path> file,
                  bool isReimport);

    int index() const { return index_; }
    const VimeoVideo& video() const { return video_; }
    VideoVisibility visibility() const { return visibility_; }
    // When absent the run downloads the video's file from Vimeo.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // The video was already imported and its folder is replaced.
    bool isReimport() const { return isReimport_; }
    // "vimeo:" + the video id, untrimmed and never absent.
    std::optional<std::string> reference() const { return VimeoSyncPlan::reference(video_.id); }

    bool operator==(const VimeoSyncItem&) const = default;

    // The items of the plan's entries for the chosen ids (imported ones only when
    // `reimport`), in plan order, indexed from 0.
    static std::vector<VimeoSyncItem> make(const VimeoSyncPlan& plan, const std::unordered_set<std::string>& chosen,
                                           const std::unordered_map<std::string, VimeoImportChoice>& choices,
                                           bool reimport);

private:
    int index_;
    VimeoVideo video_;
    VideoVisibility visibility_;
    std::optional<std::filesystem::path> file_;
    bool isReimport_;
};

static_assert(BatchItem<VimeoSyncItem>);

using VimeoSubtitleProblemTexts = std::map<std::string, std::string>; // by Vimeo video id

// A snapshot of a run in progress.
struct VimeoSyncProgress {
    BulkRowCounts counts;
    std::vector<VimeoSyncItem> items; // index order
    std::map<int, BulkRowOutcome> results;
    std::vector<BatchActiveItem<VimeoSyncItem>> activeItems;
    std::optional<double> eta; // seconds
    VimeoSubtitleProblemTexts subtitleProblems;
    bool operator==(const VimeoSyncProgress&) const = default;
};

// The end of a run.
struct VimeoSyncResult {
    BulkRowCounts counts;
    std::vector<VimeoSyncItem> items; // index order
    std::map<int, BulkRowOutcome> results;
    VimeoSubtitleProblemTexts subtitleProblems;
    bool operator==(const VimeoSyncResult&) const = default;
};

// The subtitle problems of one run, shared by the run and the preparation of its items.
class VimeoSubtitleProblems {
public:
    // A second text for a video is appended to its first after one space.
    void record(std::string_view problem, const std::string& videoID);
    VimeoSubtitleProblemTexts problems() const;

private:
    mutable std::mutex lock_;
    VimeoSubtitleProblemTexts problems_;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::VimeoImportChoice> {
    std::size_t operator()(const QuarloCore::VimeoImportChoice& choice) const noexcept;
};
template <>
struct std::hash<QuarloCore::VimeoSyncItem> {
    std::size_t operator()(const QuarloCore::VimeoSyncItem& item) const noexcept;
};
template <>
struct std::hash<QuarloCore::VimeoSyncResult> {
    std::size_t operator()(const QuarloCore::VimeoSyncResult& result) const noexcept;
};
