#include "services/library_service.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

namespace {
std::string localized(const char* key, const std::string& value = {}) {
    return tr(key).replace(QStringLiteral("%@"), QString::fromStdString(value)).toStdString();
}
} // namespace

Async<void> LibraryService::finishStoppedReplacements(BucketAccess) { co_return; }

PosterFramesError::PosterFramesError(std::string mediaHost, std::string cause)
    : mediaHost_(std::move(mediaHost)), cause_(std::move(cause)) {
    description_ = tr("Quarlo could not read the video's frames from the media host “%1”: %2")
                       .arg(QString::fromStdString(mediaHost_), QString::fromStdString(cause_))
                       .toStdString();
}

CachePurgeError::CachePurgeError(Case value) : case_(std::move(value)) {
    if (const auto* zone = std::get_if<NoMediaZone>(&case_))
        description_ =
            localized("The Cloudflare Account API Token cannot find the zone of %@.", zone->mediaHost.name());
    else if (const auto* token = std::get_if<SetupTokenCannotPurge>(&case_))
        description_ = localized(
            "The Cloudflare Account API Token cannot purge the cache. It needs the permission “Cache Purge”. (%@)",
            token->message);
    else
        description_ = localized("The R2 API Token of this computer cannot purge the cache.");
}

} // namespace Quarlo
