#include "vimeo/vimeo_sync_item.h"

#include <boost/container_hash/hash.hpp>

#include <utility>

namespace QuarloCore {

VimeoSyncItem::VimeoSyncItem(int index, VimeoVideo video, VideoVisibility visibility,
                             std::optional<std::filesystem::path> file, bool isReimport)
    : index_(index), video_(std::move(video)), visibility_(visibility), file_(std::move(file)),
      isReimport_(isReimport) {}

std::vector<VimeoSyncItem> VimeoSyncItem::make(const VimeoSyncPlan& plan, const std::unordered_set<std::string>& chosen,
                                               const std::unordered_map<std::string, VimeoImportChoice>& choices,
                                               bool reimport) {
    std::vector<VimeoSyncItem> items;
    for (const auto& entry : plan.entriesFor(chosen, reimport)) {
        const auto found = choices.find(entry.video.id);
        const VimeoImportChoice choice = found == choices.end() ? VimeoImportChoice{} : found->second;
        const int index = static_cast<int>(items.size());
        if (const auto* available = std::get_if<VimeoSyncPlan::Decision::Available>(&entry.decision.value))
            items.emplace_back(index, entry.video, choice.visibility.value_or(available->visibility), choice.file,
                               false);
        else if (entry.isImported())
            items.emplace_back(index, entry.video, VimeoSyncPlan::visibility(entry.video.privacy), choice.file, true);
    }
    return items;
}

void VimeoSubtitleProblems::record(std::string_view problem, const std::string& videoID) {
    const std::lock_guard guard(lock_);
    auto [at, inserted] = problems_.try_emplace(videoID, problem);
    if (!inserted) {
        at->second += ' ';
        at->second += problem;
    }
}

VimeoSubtitleProblemTexts VimeoSubtitleProblems::problems() const {
    const std::lock_guard guard(lock_);
    return problems_;
}

} // namespace QuarloCore

namespace {

void combineCounts(std::size_t& seed, const QuarloCore::BulkRowCounts& counts) {
    for (int value :
         {counts.alreadyDone, counts.published, counts.replaced, counts.skipped, counts.failed, counts.left})
        boost::hash_combine(seed, value);
}

} // namespace

std::size_t
std::hash<QuarloCore::VimeoImportChoice>::operator()(const QuarloCore::VimeoImportChoice& choice) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, choice.file ? std::filesystem::hash_value(*choice.file) : 0);
    boost::hash_combine(seed, choice.visibility ? static_cast<int>(*choice.visibility) + 1 : 0);
    return seed;
}

// Equal items give equal hashes; the video counts by its id.
std::size_t std::hash<QuarloCore::VimeoSyncItem>::operator()(const QuarloCore::VimeoSyncItem& item) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, item.index());
    boost::hash_combine(seed, item.video().id);
    boost::hash_combine(seed, static_cast<int>(item.visibility()));
    boost::hash_combine(seed, item.file() ? std::filesystem::hash_value(*item.file()) : 0);
    boost::hash_combine(seed, item.isReimport());
    return seed;
}

std::size_t
std::hash<QuarloCore::VimeoSyncResult>::operator()(const QuarloCore::VimeoSyncResult& result) const noexcept {
    std::size_t seed = 0;
    combineCounts(seed, result.counts);
    for (const auto& item : result.items) boost::hash_combine(seed, std::hash<QuarloCore::VimeoSyncItem>{}(item));
    for (const auto& [index, outcome] : result.results) boost::hash_combine(seed, index);
    for (const auto& [id, text] : result.subtitleProblems) {
        boost::hash_combine(seed, id);
        boost::hash_combine(seed, text);
    }
    return seed;
}
