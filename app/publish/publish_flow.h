// The upload window's publish flow as its pages see it: the screen they show, the choices they
// change and the steps they take. The site's workspace runs it.
#pragma once

#include "common/upload_limit.h"
#include "publish/screen.h"
#include "services/local_settings.h"

#include <QObject>

#include <filesystem>
#include <string>
#include <vector>

namespace Quarlo {

class PublishFlow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The site as this computer keeps it (its name heads the confirm page).
    virtual const LocalSite& local() const = 0;
    virtual const Screen& screen() const = 0;
    virtual bool isChoosingVideo() const = 0;
    virtual const UploadLimit& uploadLimit() const = 0;
    // Whether a video can be opened now: the site holds its credentials, no video is in work
    // and no batch runs.
    virtual bool canOpenVideo() = 0;
    // Whether a bulk upload or a Vimeo import runs on this computer.
    virtual bool isBatchRunning() = 0;
    virtual bool isBulkUploadRunning() = 0;
    virtual bool isVimeoSyncRunning() = 0;

    virtual void setChoosingVideo(bool choosing) = 0;
    virtual void setUploadLimit(UploadLimit limit) = 0;
    virtual void addSubtitleFiles(std::vector<std::filesystem::path> files) = 0;
    virtual void beginReplacement(const LibraryEntry& entry, const std::filesystem::path& file) = 0;

    virtual void setTitle(std::string title) = 0;
    virtual void setReference(std::string reference) = 0;
    virtual void setDescription(std::string description) = 0;
    virtual void setName(std::string name) = 0;
    virtual void tidyName() = 0;
    virtual void setVisibility(Visibility visibility) = 0;
    virtual void setAudioLoudness(AudioLoudness loudness) = 0;
    virtual void setSubtitleLanguage(std::string language, const VideoSubtitle& subtitle) = 0;
    virtual void removeSubtitleFile(const VideoSubtitle& subtitle) = 0;
    virtual void setSubtitleRemoved(bool removed, const std::string& baseName) = 0;
    virtual void publish() = 0;
    virtual void replaceVideo() = 0;
    virtual void publishAnother() = 0;

    virtual void stopPublishing() = 0;
    virtual void retryPublishing() = 0;

    virtual void stopPosterCountdown() = 0;
    virtual void choosePoster(PosterImage image) = 0;
    virtual void chooseNoPoster() = 0;
    virtual void choosePosterFile(const std::filesystem::path& file) = 0;
    virtual void confirmPoster() = 0;

    // Opens the setup of the site again, when nothing is in work.
    virtual void setUpAgain() = 0;

Q_SIGNALS:
    void localChanged();
    void screenChanged();
    void isChoosingVideoChanged();
    void uploadLimitChanged();
    void batchRunningChanged();
};

} // namespace Quarlo
