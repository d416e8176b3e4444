// The middle of every in-place replacement of a published folder's media: the upload of the
// new files, the switch of the root manifests under their ETags, and the clean-up when either
// fails.
#pragma once

#include "foundation/upload_journal.h"
#include "foundation/uploader.h"
#include "library/manifest_switch.h"
#include "platform/coroutine.h"
#include "publishing/publisher.h"
#include "publishing/replacement_manifests.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QuarloCore {

struct SwitchedUpload {
    std::size_t fileCount = 0;
    std::uint64_t bytes = 0;
    std::optional<double> rate; // bytes per second

    SwitchedUpload() = default;
};

// Journals the start, uploads the groups and switches the manifests in a task that the
// caller's cancellation does not reach. Before the upload, `pending` (its kind, subfolder and
// new record; the rest is filled in here) goes into the publisher's switch record as uploading,
// and as switching between the upload and the switch; it stays until the caller's
// endPendingSwitch. A failure of either is journaled and, unless the old manifests could not be
// put back, the keys of every group are deleted and the switch is taken out of the record (or,
// when some keys stay, left as uploading for the next start to delete them) before it is
// thrown. A local size that cannot be read fails before anything is uploaded.
Async<SwitchedUpload> uploadAndSwitch(const Publisher& publisher, std::vector<std::vector<UploadFile>> groups,
                                      CurrentManifests current, ReplacementManifests manifests, ManifestChange change,
                                      PendingSwitch pending, std::shared_ptr<UploadJournal> journal,
                                      PublishProgressHandler progress);
// Takes the folder's switch out of the publisher's record once the record of the folder has
// been written (a replacement whose record failed leaves it for the next run to finish).
void endPendingSwitch(const Publisher& publisher, const LibraryVideo& video);

} // namespace QuarloCore
