#include "batch/batch_item.h"

#include <iterator>

namespace QuarloCore {

std::string_view toString(ReimportMode mode) {
    switch (mode) {
    case ReimportMode::skip: return "skip";
    case ReimportMode::videoAndAudio: return "videoAndAudio";
    case ReimportMode::audioOnly: return "audioOnly";
    }
    return {};
}

std::string_view toString(BatchPhase phase) {
    switch (phase) {
    case BatchPhase::preparing: return "preparing";
    case BatchPhase::downloading: return "downloading";
    case BatchPhase::waitingForReference: return "waitingForReference";
    case BatchPhase::building: return "building";
    case BatchPhase::waitingForUpload: return "waitingForUpload";
    case BatchPhase::uploading: return "uploading";
    }
    return {};
}

BulkReplacement replacementFor(ReimportMode mode) {
    return mode == ReimportMode::skip ? BulkReplacement::none() : BulkReplacement::ifPublished();
}

boost::urls::url pageURL(std::string_view folder, const boost::urls::url& pageBase) {
    std::string_view component = folder;
    std::string_view rest = folder;
    while (!rest.empty()) {
        const auto slash = rest.rfind('/');
        const std::string_view piece = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!piece.empty()) {
            component = piece;
            break;
        }
        rest = rest.substr(0, slash);
    }
    boost::urls::url address = pageBase;
    auto segments = address.segments();
    // A base that ends in "/" has an empty last segment, which the component takes the place of.
    if (!segments.empty() && (*std::prev(segments.end())).empty()) segments.pop_back();
    segments.push_back(component);
    return address;
}

} // namespace QuarloCore
