#include "batch/bulk_reference_index.h"

#include "platform/unicode.h"

#include <algorithm>

namespace QuarloCore {

namespace {

// The form in which a reference is compared; none when it is blank.
std::optional<std::string> comparedReference(const std::optional<std::string>& reference) {
    if (!reference) return std::nullopt;
    const std::string_view trimmed = trimWhitespaceAndNewlines(*reference);
    if (trimmed.empty()) return std::nullopt;
    return nfc(trimmed);
}

} // namespace

BulkReferenceIndex::BulkReferenceIndex(const std::vector<BulkBucketFolder>& folders) {
    std::vector<const BulkBucketFolder*> sorted;
    sorted.reserve(folders.size());
    for (const auto& folder : folders) sorted.push_back(&folder);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->folder < b->folder; });
    for (const auto* folder : sorted) {
        const auto reference = comparedReference(folder->reference);
        if (!reference) continue;
        if (!folder->hasManifest)
            interruptedFolders_[*reference].push_back(folder->folder);
        else
            publishedFolders_.emplace(*reference, folder->folder); // the smallest key stays
    }
    for (const auto& entry : publishedFolders_) interruptedFolders_.erase(entry.first);
}

bool BulkReferenceIndex::heldByOther(const std::map<std::string, int>& claims, const std::string& key, int item) const {
    const auto found = claims.find(key);
    return found != claims.end() && found->second != item;
}

BulkRowDecision BulkReferenceIndex::start(int item, const std::optional<std::string>& reference,
                                          const BulkReplacement& replacement) {
    const auto r = comparedReference(reference);
    const auto published = r ? publishedFolders_.find(*r) : publishedFolders_.end();
    const bool isPublished = published != publishedFolders_.end();

    if (const auto* required = std::get_if<BulkReplacement::Required>(&replacement.value)) {
        if (required->folder) return replacementStep(item, r, *required->folder);
        if (!r) return BulkRowDecision::notFound();
        if (isPublished) return replacementStep(item, r, published->second);
        return heldByOther(claims_, *r, item) ? BulkRowDecision::wait() : BulkRowDecision::notFound();
    }
    if (!r) return BulkRowDecision::publish();
    if (isPublished) {
        if (std::holds_alternative<BulkReplacement::IfPublished>(replacement.value))
            return replacementStep(item, r, published->second);
        return BulkRowDecision::skip(published->second);
    }
    return newVideoStep(item, *r);
}

BulkRowDecision BulkReferenceIndex::newVideoStep(int item, const std::string& reference) {
    if (heldByOther(claims_, reference, item)) return BulkRowDecision::wait();
    claims_[reference] = item;
    const auto interrupted = interruptedFolders_.find(reference);
    if (interrupted == interruptedFolders_.end()) return BulkRowDecision::publish();
    auto folders = std::move(interrupted->second);
    interruptedFolders_.erase(interrupted);
    return BulkRowDecision::redo(std::move(folders));
}

BulkRowDecision BulkReferenceIndex::replacementStep(int item, const std::optional<std::string>& reference,
                                                    const std::string& folder) {
    if (replacedFolders_.contains(folder)) return BulkRowDecision::skip(folder);
    if (heldByOther(replacementClaims_, folder, item)) return BulkRowDecision::wait();
    if (reference && heldByOther(claims_, *reference, item)) return BulkRowDecision::wait();
    replacementClaims_[folder] = item;
    if (reference) claims_[*reference] = item;
    return BulkRowDecision::replace(folder);
}

void BulkReferenceIndex::finish(int item, const std::optional<std::string>& reference,
                                const std::optional<std::string>& publishedFolder) {
    const auto claim = std::find_if(replacementClaims_.begin(), replacementClaims_.end(),
                                    [&](const auto& entry) { return entry.second == item; });
    if (claim != replacementClaims_.end()) {
        if (publishedFolder && *publishedFolder == claim->first) replacedFolders_.insert(claim->first);
        replacementClaims_.erase(claim);
    }
    const auto r = comparedReference(reference);
    if (!r) return;
    if (const auto held = claims_.find(*r); held != claims_.end() && held->second == item) claims_.erase(held);
    if (publishedFolder) publishedFolders_[*r] = *publishedFolder;
}

std::optional<std::string> BulkReferenceIndex::publishedFolder(std::string_view reference) const {
    const auto r = comparedReference(std::string(reference));
    if (!r) return std::nullopt;
    const auto found = publishedFolders_.find(*r);
    if (found == publishedFolders_.end()) return std::nullopt;
    return found->second;
}

} // namespace QuarloCore
