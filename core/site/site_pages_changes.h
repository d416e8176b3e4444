// How a save of the page part of the site settings goes onto the file as another computer may
// have saved it meanwhile. One rule for the file's pages and for the application's copy of them,
// which have the same fields.
#pragma once

#include "foundation/changed_fields.h"

namespace QuarloCore {

// The pages to store when `edited` was made from `read` and the file now has `stored`: each
// field the edit changed from `read` (a field of the home page or of the embedding each on its
// own) comes from `edited`, every other from `stored`; of the lists of origins, only the origins
// the edit added or removed change. So two computers that save different fields keep both.
template <class Pages>
Pages withPageChanges(const Pages& stored, const Pages& read, const Pages& edited) {
    using Home = decltype(stored.homePage);
    Pages result = withChangedMembers(stored, read, edited, &Pages::pagePath, &Pages::audioLoudness);
    result.homePage = withChangedMembers(stored.homePage, read.homePage, edited.homePage, &Home::isPublic, &Home::title,
                                         &Home::showsSearch, &Home::sort, &Home::posterSize);
    if (edited.embeds.sites != read.embeds.sites) result.embeds.sites = edited.embeds.sites;
    result.embeds.origins = withChangedElements(stored.embeds.origins, read.embeds.origins, edited.embeds.origins);
    result.mediaOrigins = withChangedElements(stored.mediaOrigins, read.mediaOrigins, edited.mediaOrigins);
    return result;
}

} // namespace QuarloCore
