// What the upload window's publish flow asks of its site (`SitePublishFlow::Site`), apart from
// the flow, so that the site's workspace implements it without parsing the flow.
#pragma once

#include <optional>
#include <string>

namespace Quarlo {

enum class Visibility;
struct BucketAccess;
struct LibraryEntry;
struct LocalSettings;
struct LocalSite;

// All called on the main thread.
class PublishFlowSite {
public:
    virtual ~PublishFlowSite() = default;
    virtual const LocalSite& local() const = 0;
    // The visibility of the video published last, kept as the next one's choice.
    virtual void rememberVisibility(Visibility visibility) = 0;
    virtual bool holdsCredentials() const = 0;
    // The site's settings with its credentials; throws when they cannot be had.
    virtual BucketAccess bucketAccess() = 0;
    virtual LocalSettings macSettings() const = 0;
    virtual bool isBulkUploadRunning() = 0;
    virtual bool isVimeoSyncRunning() = 0;
    virtual void recordUploadRate(double bytesPerSecond) = 0;
    // Opens the setup of the site again.
    virtual void openSetup() = 0;
    // The library's part in a replacement: whether the video changes in the library now or
    // can change, the words of a replacement that cannot begin, and its end.
    virtual bool isChangingVideo(const LibraryEntry& entry) = 0;
    virtual bool canChangeVideo(const LibraryEntry& entry) = 0;
    virtual std::optional<std::string> beginReplacingVideo(const LibraryEntry& entry) = 0;
    virtual void endReplacingVideo(const LibraryEntry& entry) = 0;
    // A video was published, or its media replaced.
    virtual void videoDidPublish(const std::optional<LibraryEntry>& replaced, const BucketAccess& access) = 0;
};

} // namespace Quarlo
