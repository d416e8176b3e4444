#include "services/publish_service.h"

#include "common/text.h"
#include "platform/background_release.h"

#include <QCoreApplication>

namespace Quarlo {

BuiltVideo::~BuiltVideo() {
    std::any contents;
    contents.swap(contents_);
    QuarloCore::releaseInBackground(std::move(contents));
}

namespace {
std::string problem(const char* text, const std::string& failure) { return modelText(text) + failure + ")"; }
} // namespace

namespace ReplacementProblem {

std::string metadata(const std::string& failure) {
    return problem("The new video plays, but the library and the page can still show the old poster and the old "
                   "duration. The files of the old video stay in the folder. Replace the video again to finish. (",
                   failure);
}

std::string fixedPoster(const std::string& failure) {
    return problem("The new video plays, but a site that uses the poster.jpg address of the video can still show the "
                   "old poster. Replace the video again to finish. (",
                   failure);
}

std::string oldFiles(const std::string& failure) {
    return problem("The new video plays, but some files of the old video stay in the folder. A person who knows their "
                   "addresses can still download them. Replace the video again to remove them. (",
                   failure);
}

} // namespace ReplacementProblem

} // namespace Quarlo
