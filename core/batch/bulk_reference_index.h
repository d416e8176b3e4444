// The run's memory of references: which folder stands for each reference, which interrupted
// folders an earlier run left, and which items of this run hold a reference or a folder.
#pragma once

#include "batch/bulk_bucket_folder.h"
#include "batch/bulk_row_decision.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// The index and reference of a batch item, whether it keeps them as fields or computes them.
template <class Item>
int batchItemIndex(const Item& item) {
    if constexpr (requires { item.index(); })
        return item.index();
    else
        return item.index;
}
template <class Item>
std::optional<std::string> batchItemReference(const Item& item) {
    if constexpr (requires { item.reference(); })
        return item.reference();
    else
        return item.reference;
}

// References are compared trimmed of white space and line breaks, exactly but for canonical
// equivalence; an empty one is none. Folder keys are compared as they are. No operation
// fails, waits or touches the bucket; the index has no lock of its own.
class BulkReferenceIndex {
public:
    BulkReferenceIndex() = default;
    explicit BulkReferenceIndex(const std::vector<BulkBucketFolder>& folders);

    // Decides what the item does and records its claims.
    template <class Item>
    BulkRowDecision start(const Item& item, const BulkReplacement& replacement) {
        return start(batchItemIndex(item), batchItemReference(item), replacement);
    }
    // Releases the item's claims and records where its video now is (none for a failure).
    template <class Item>
    void finish(const Item& item, const std::optional<std::string>& publishedFolder) {
        finish(batchItemIndex(item), batchItemReference(item), publishedFolder);
    }

    BulkRowDecision start(int item, const std::optional<std::string>& reference, const BulkReplacement& replacement);
    void finish(int item, const std::optional<std::string>& reference,
                const std::optional<std::string>& publishedFolder);

    // The key of the complete folder that stands for the reference.
    std::optional<std::string> publishedFolder(std::string_view reference) const;

    bool operator==(const BulkReferenceIndex&) const = default;

private:
    BulkRowDecision replacementStep(int item, const std::optional<std::string>& reference, const std::string& folder);
    BulkRowDecision newVideoStep(int item, const std::string& reference);
    bool heldByOther(const std::map<std::string, int>& claims, const std::string& key, int item) const;

    std::map<std::string, std::string> publishedFolders_;                // reference → folder key
    std::map<std::string, std::vector<std::string>> interruptedFolders_; // reference → folder keys, ascending
    std::map<std::string, int> claims_;                                  // reference → item
    std::map<std::string, int> replacementClaims_;                       // folder key → item
    std::set<std::string> replacedFolders_;
};

} // namespace QuarloCore
