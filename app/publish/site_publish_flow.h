// The upload window's publish flow of one site: opening a video, the confirm step with its
// folder-name check, the publish job and its events, the poster review and the replacement of
// a published video's media. The site's workspace owns it and answers what it asks of the site.
#pragma once

#include "common/model_task.h"
#include "publish/publish_flow.h"
#include "publish/publish_flow_site.h"
#include "services/site_services.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::ContinuousClock;

class SitePublishFlow : public PublishFlow {
    Q_OBJECT

public:
    // What the flow asks of its site.
    using Site = PublishFlowSite;

    SitePublishFlow(Site& site, SiteServices services, ContinuousClock::duration nameCheckDelay,
                    ContinuousClock::duration posterReviewTimeLimit, Screen screen, QObject* parent = nullptr);
    ~SitePublishFlow() override;

    const LocalSite& local() const override { return site_.local(); }
    const Screen& screen() const override { return screen_; }
    bool isChoosingVideo() const override { return isChoosingVideo_; }
    const UploadLimit& uploadLimit() const override { return uploadLimit_; }
    ContinuousClock::duration nameCheckDelay() const { return nameCheckDelay_; }
    ContinuousClock::duration posterReviewTimeLimit() const { return posterReviewTimeLimit_; }
    const std::vector<std::filesystem::path>& pendingSubtitles() const { return pendingSubtitles_; }
    bool isNameCheckRunning() const { return nameCheck_.isRunning(); }

    // Applies the limit and passes it to the publish, bulk and Vimeo services, also unchanged.
    void setUploadLimit(UploadLimit limit) override;
    bool canOpenVideo() override;
    bool isBatchRunning() override;
    bool isBulkUploadRunning() override { return site_.isBulkUploadRunning(); }
    bool isVimeoSyncRunning() override { return site_.isVimeoSyncRunning(); }
    // Opens the setup again, when no video is in work and no batch runs.
    void setUpAgain() override;

    void setChoosingVideo(bool choosing) override;
    // Dropped or chosen files: a video (with subtitle files) or subtitle files alone; whether
    // they were taken.
    bool open(const std::vector<std::filesystem::path>& files);
    void openVideo(const std::filesystem::path& video, std::vector<std::filesystem::path> subtitles);
    void uploadWindowDidClose();
    void addSubtitleFiles(std::vector<std::filesystem::path> files) override;
    bool canReplace(const LibraryEntry& entry);
    void beginReplacement(const LibraryEntry& entry, const std::filesystem::path& file) override;

    void setTitle(std::string title) override;
    void setReference(std::string reference) override;
    void setDescription(std::string description) override;
    void setName(std::string name) override;
    void tidyName() override;
    void setVisibility(Visibility visibility) override;
    void setAudioLoudness(AudioLoudness loudness) override;
    void setSubtitleLanguage(std::string language, const VideoSubtitle& subtitle) override;
    void removeSubtitleFile(const VideoSubtitle& subtitle) override;
    void setSubtitleRemoved(bool removed, const std::string& baseName) override;
    void publish() override;
    void replaceVideo() override;
    void publishAnother() override;

    void stopPublishing() override;
    void retryPublishing() override;

    void stopPosterCountdown() override;
    void choosePoster(PosterImage image) override;
    void chooseNoPoster() override;
    void choosePosterFile(const std::filesystem::path& file) override;
    void confirmPoster() override;

    void cancelNameCheck();
    // Ends every task of the flow: inspections, the name check, the job and its poster review.
    void cancelRunningWork();
    // The site's record changed, or whether a batch runs: the pages follow.
    void siteDidChange() { Q_EMIT localChanged(); }
    void batchesDidChange() { Q_EMIT batchRunningChanged(); }

private:
    struct Job;

    void setScreen(Screen screen);
    void scheduleNameCheck();
    void showConfirm(VideoInspection inspection, std::vector<std::filesystem::path> subtitles);
    void readSubtitles(std::vector<std::filesystem::path> files);
    PublishRequest refreshed(PublishRequest request, BucketAccess access);
    void setNameStatus(const std::string& requestedName, ConfirmState::NameStatus status);
    void resolveName(const std::string& requestedName);
    void applySubtitleReads(const std::filesystem::path& source,
                            const std::vector<std::variant<VideoSubtitle, std::string>>& reads);
    std::optional<BucketAccess> accessOrFail(const std::string& failureTitle);
    void startJob(PublishRequest request);
    void apply(const std::shared_ptr<Job>& job, PublishEvent event);
    void jobEnded(const std::shared_ptr<Job>& job, Outcome<PublishedVideo> outcome);
    // The running job's state, on the progress or the poster review screen.
    PublishingState* runningJobState(Screen& screen);
    void failWith(std::string title, std::string message);
    // Holds the poster review and shows `poster` as the one to use.
    void holdReviewWith(std::optional<PosterImage> poster);
    // Marks the video as being replaced in the library, else shows why it cannot be.
    bool markReplacement(const LibraryEntry& entry);

    Site& site_;
    const SiteServices services_;
    const ContinuousClock::duration nameCheckDelay_;
    const ContinuousClock::duration posterReviewTimeLimit_;
    Screen screen_;
    bool isChoosingVideo_ = false;
    UploadLimit uploadLimit_ = UploadLimit::unlimited();

    ModelTask activity_;
    ModelTask nameCheck_;
    std::vector<std::filesystem::path> pendingSubtitles_;
    ModelTask posterImageTask_;
    std::vector<QuarloCore::TaskHandle> subtitleReads_;
    std::shared_ptr<Job> job_;
};

} // namespace Quarlo
