#include "publish/site_publish_flow.h"

#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "foundation/error_description.h"
#include "library/naming.h"
#include "platform/task_group.h"
#include "platform/unicode.h"
#include "services/bulk_service.h"
#include "services/library_service.h"
#include "services/vimeo_sync_service.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace Quarlo {

struct SitePublishFlow::Job {
    explicit Job(PublishRequest r) : request(std::move(r)) {}
    PublishRequest request;
    QuarloCore::TaskHandle task;
};

namespace {

using QuarloCore::errorDescription;
namespace Naming = QuarloCore::Naming;

bool isSubtitleFile(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".vtt" || extension == ".srt";
}

// The source file of the confirm step, new video or replacement.
std::optional<std::filesystem::path> confirmSource(const Screen& screen) {
    if (const auto* confirm = screen.as<ConfirmState>()) return confirm->inspection.source;
    if (const auto* replacement = screen.as<ReplacementConfirmState>()) return replacement->inspection.source;
    return std::nullopt;
}

// The subtitle files of the confirm step, new video or replacement.
SubtitleFileList* subtitleFiles(Screen& screen) {
    if (auto* confirm = screen.as<ConfirmState>()) return &confirm->subtitleFiles;
    if (auto* replacement = screen.as<ReplacementConfirmState>()) return &replacement->subtitleFiles;
    return nullptr;
}

bool isInspecting(const Screen& screen, const std::filesystem::path& file) {
    const auto* inspecting = screen.as<Screen::Inspecting>();
    return inspecting && inspecting->file == file;
}

} // namespace

SitePublishFlow::SitePublishFlow(Site& site, SiteServices services, ContinuousClock::duration nameCheckDelay,
                                 ContinuousClock::duration posterReviewTimeLimit, Screen screen, QObject* parent)
    : PublishFlow(parent), site_(site), services_(std::move(services)), nameCheckDelay_(nameCheckDelay),
      posterReviewTimeLimit_(posterReviewTimeLimit), screen_(std::move(screen)) {
    setUploadLimit(site_.macSettings().defaultUploadLimit);
}

SitePublishFlow::~SitePublishFlow() { cancelRunningWork(); }

void SitePublishFlow::setUploadLimit(UploadLimit limit) {
    if (!(uploadLimit_ == limit)) {
        uploadLimit_ = limit;
        Q_EMIT uploadLimitChanged();
    }
    if (services_.publish) services_.publish->setUploadLimit(limit);
    if (services_.bulk) services_.bulk->setUploadLimit(limit);
    if (services_.vimeo) services_.vimeo->setUploadLimit(limit);
}

bool SitePublishFlow::canOpenVideo() {
    if (!site_.holdsCredentials()) return false;
    if (screen_.hasVideoInWork()) return false;
    return !isBatchRunning();
}

// Both are asked, so that both batch models exist from the first question on.
bool SitePublishFlow::isBatchRunning() {
    const bool bulk = isBulkUploadRunning();
    const bool vimeo = isVimeoSyncRunning();
    return bulk || vimeo;
}

void SitePublishFlow::setUpAgain() {
    if (screen_.isBusy() || isBatchRunning()) return;
    site_.openSetup();
}

void SitePublishFlow::setChoosingVideo(bool choosing) {
    if (isChoosingVideo_ == choosing) return;
    isChoosingVideo_ = choosing;
    Q_EMIT isChoosingVideoChanged();
}

void SitePublishFlow::setScreen(Screen screen) {
    if (screen_ == screen) return;
    screen_ = std::move(screen);
    Q_EMIT screenChanged();
}

// --- Opening files ---

bool SitePublishFlow::open(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> subtitles;
    std::optional<std::filesystem::path> video;
    for (const auto& file : files) {
        if (isSubtitleFile(file))
            subtitles.push_back(file);
        else if (!video)
            video = file;
    }
    if (video) {
        if (!canOpenVideo()) return false;
        openVideo(*video, std::move(subtitles));
        return true;
    }
    const bool takesSubtitles =
        screen_.is<Screen::Inspecting>() || screen_.is<ConfirmState>() || screen_.is<ReplacementConfirmState>();
    if (!takesSubtitles || subtitles.empty()) return false;
    addSubtitleFiles(std::move(subtitles));
    return true;
}

void SitePublishFlow::openVideo(const std::filesystem::path& video, std::vector<std::filesystem::path> subtitles) {
    if (!canOpenVideo()) return;
    cancelNameCheck();
    pendingSubtitles_ = std::move(subtitles);
    setScreen(Screen::inspecting(video));
    auto service = services_.publish;
    activity_.startTask([service, video]() -> Async<VideoInspection> { co_return co_await service->inspect(video); },
                        [this, video](Outcome<VideoInspection> outcome) {
                            if (!isInspecting(screen_, video) || outcome.cancelled()) return;
                            if (!outcome.succeeded()) {
                                pendingSubtitles_.clear();
                                failWith(modelText("Cannot Read the Video"), errorDescription(outcome.error));
                                return;
                            }
                            showConfirm(std::move(*outcome.value), std::exchange(pendingSubtitles_, {}));
                        });
}

void SitePublishFlow::showConfirm(VideoInspection inspection, std::vector<std::filesystem::path> subtitles) {
    ConfirmState state;
    state.name = inspection.suggestedName;
    state.nameStatus = ConfirmState::NameStatus::forName(state.name);
    state.title = inspection.suggestedTitle;
    state.visibility = site_.local().lastVisibility;
    state.randomPart = Naming::randomSuffix();
    state.audioLoudness = AudioLoudnessChoice::of(site_.local().settings.audioLoudness);
    state.inspection = std::move(inspection);
    setUploadLimit(site_.macSettings().defaultUploadLimit);
    setScreen(Screen::confirm(std::move(state)));
    scheduleNameCheck();
    if (!subtitles.empty()) readSubtitles(std::move(subtitles));
}

void SitePublishFlow::uploadWindowDidClose() {
    if (screen_.is<Screen::Inspecting>()) {
        activity_.cancel();
        pendingSubtitles_.clear();
        setScreen(Screen::start());
    } else if (screen_.is<ConfirmState>() || screen_.is<ReplacementConfirmState>() || screen_.is<PublishedState>() ||
               screen_.is<Failure>()) {
        publishAnother();
    }
}

void SitePublishFlow::addSubtitleFiles(std::vector<std::filesystem::path> files) {
    if (screen_.is<Screen::Inspecting>()) {
        pendingSubtitles_.insert(pendingSubtitles_.end(), files.begin(), files.end());
    } else if (confirmSource(screen_)) {
        readSubtitles(std::move(files));
    }
}

void SitePublishFlow::readSubtitles(std::vector<std::filesystem::path> files) {
    const auto source = confirmSource(screen_);
    if (!source || files.empty()) return;
    using Reads = std::vector<std::variant<VideoSubtitle, std::string>>;
    auto service = services_.publish;
    std::erase_if(subtitleReads_, [](const QuarloCore::TaskHandle& read) { return read.isFinished(); });
    subtitleReads_.push_back(QuarloCore::spawnTask(
        [service, files]() -> Async<Reads> {
            Reads reads;
            for (const auto& file : files) {
                std::exception_ptr failure;
                try {
                    reads.emplace_back(co_await service->readSubtitle(file));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure) continue;
                if (QuarloCore::isCancellation(failure)) std::rethrow_exception(failure);
                reads.emplace_back(errorDescription(failure));
            }
            co_return reads;
        },
        [self = QPointer<SitePublishFlow>(this), source = *source](Outcome<Reads> outcome) {
            if (self && outcome.succeeded()) self->applySubtitleReads(source, *outcome.value);
        },
        boost::asio::any_io_executor(mainExecutor())));
}

void SitePublishFlow::applySubtitleReads(const std::filesystem::path& source,
                                         const std::vector<std::variant<VideoSubtitle, std::string>>& reads) {
    if (confirmSource(screen_) != source) return;
    Screen screen = screen_;
    auto* list = subtitleFiles(screen);
    for (const auto& read : reads) {
        if (const auto* subtitle = std::get_if<VideoSubtitle>(&read))
            list->add(*subtitle);
        else
            list->problem = std::get<std::string>(read);
    }
    setScreen(std::move(screen));
}

// --- The confirm step ---

namespace {

// Applies `change` to the state of case `State`; nothing on another case.
template <class State, class F>
std::optional<Screen> edited(const Screen& screen, F change) {
    const auto* state = screen.as<State>();
    if (!state) return std::nullopt;
    State copy = *state;
    change(copy);
    return Screen(std::move(copy));
}

} // namespace

void SitePublishFlow::setTitle(std::string title) {
    if (auto screen = edited<ConfirmState>(screen_, [&](ConfirmState& s) { s.title = std::move(title); }))
        setScreen(std::move(*screen));
}

void SitePublishFlow::setReference(std::string reference) {
    if (auto screen = edited<ConfirmState>(screen_, [&](ConfirmState& s) { s.reference = std::move(reference); }))
        setScreen(std::move(*screen));
}

void SitePublishFlow::setDescription(std::string description) {
    if (auto screen = edited<ConfirmState>(screen_, [&](ConfirmState& s) { s.description = std::move(description); }))
        setScreen(std::move(*screen));
}

void SitePublishFlow::setName(std::string name) {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || confirm->name == name) return;
    auto state = *confirm;
    state.nameStatus = ConfirmState::NameStatus::forName(name);
    state.name = std::move(name);
    setScreen(Screen::confirm(std::move(state)));
    scheduleNameCheck();
}

void SitePublishFlow::tidyName() {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm) return;
    auto slug = makeSlug(confirm->name);
    if (!slug.empty()) setName(std::move(slug));
}

void SitePublishFlow::setVisibility(Visibility visibility) {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || confirm->visibility == visibility) return;
    auto state = *confirm;
    state.visibility = visibility;
    state.nameStatus = ConfirmState::NameStatus::forName(state.name);
    setScreen(Screen::confirm(std::move(state)));
    scheduleNameCheck();
}

void SitePublishFlow::setAudioLoudness(AudioLoudness loudness) {
    auto screen = edited<ConfirmState>(screen_, [&](ConfirmState& s) { s.audioLoudness.selection = loudness; });
    if (!screen)
        screen = edited<ReplacementConfirmState>(
            screen_, [&](ReplacementConfirmState& s) { s.audioLoudness.selection = loudness; });
    if (screen) setScreen(std::move(*screen));
}

void SitePublishFlow::setSubtitleLanguage(std::string language, const VideoSubtitle& subtitle) {
    Screen screen = screen_;
    auto* list = subtitleFiles(screen);
    if (!list) return;
    list->setLanguage(subtitle.file, std::move(language));
    setScreen(std::move(screen));
}

void SitePublishFlow::removeSubtitleFile(const VideoSubtitle& subtitle) {
    Screen screen = screen_;
    auto* list = subtitleFiles(screen);
    if (!list) return;
    list->remove(subtitle.file);
    setScreen(std::move(screen));
}

void SitePublishFlow::setSubtitleRemoved(bool removed, const std::string& baseName) {
    if (auto screen = edited<ReplacementConfirmState>(screen_, [&](ReplacementConfirmState& s) {
            if (removed)
                s.removedSubtitles.insert(baseName);
            else
                s.removedSubtitles.erase(baseName);
        }))
        setScreen(std::move(*screen));
}

// --- The folder-name check ---

void SitePublishFlow::cancelNameCheck() { nameCheck_.cancel(); }

void SitePublishFlow::scheduleNameCheck() {
    cancelNameCheck();
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || !Naming::isValidFolderName(confirm->name)) return;
    const auto requested = confirm->requestedName();
    // Each change restarts the wait, so typing asks only for the name where it stops.
    nameCheck_.start<void>(QuarloCore::sleep(nameCheckDelay_), [this, requested](Outcome<void> waited) {
        if (waited.succeeded()) resolveName(requested);
    });
}

void SitePublishFlow::resolveName(const std::string& requestedName) {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || confirm->requestedName() != requestedName) return;
    std::optional<BucketAccess> access;
    try {
        access = site_.bucketAccess();
    } catch (...) {
        setNameStatus(requestedName, ConfirmState::NameStatus::unavailable(errorDescription(std::current_exception())));
        return;
    }
    auto service = services_.publish;
    nameCheck_.startTask(
        [service, requestedName, access = *access]() -> Async<ResolvedFolder> {
            co_return co_await service->resolveFolder(requestedName, access);
        },
        [this, requestedName](Outcome<ResolvedFolder> outcome) {
            if (outcome.cancelled()) return;
            setNameStatus(requestedName, outcome.succeeded()
                                             ? ConfirmState::NameStatus::resolved(*outcome.value)
                                             : ConfirmState::NameStatus::unavailable(errorDescription(outcome.error)));
        });
}

void SitePublishFlow::setNameStatus(const std::string& requestedName, ConfirmState::NameStatus status) {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || confirm->requestedName() != requestedName) return;
    auto state = *confirm;
    state.nameStatus = std::move(status);
    setScreen(Screen::confirm(std::move(state)));
}

// --- Publishing ---

std::optional<BucketAccess> SitePublishFlow::accessOrFail(const std::string& failureTitle) {
    try {
        return site_.bucketAccess();
    } catch (...) {
        failWith(failureTitle, errorDescription(std::current_exception()));
        return std::nullopt;
    }
}

PublishRequest SitePublishFlow::refreshed(PublishRequest request, BucketAccess access) {
    const auto settings = site_.macSettings();
    request.access = std::move(access);
    request.expectedUploadRate = settings.lastUploadRate;
    request.uploadTuning = settings.uploadTuning;
    request.posterReviewTimeLimit = posterReviewTimeLimit_;
    return request;
}

void SitePublishFlow::publish() {
    const auto* confirm = screen_.as<ConfirmState>();
    if (!confirm || !Naming::isValidFolderName(confirm->name)) return;
    const ConfirmState state = *confirm;
    site_.rememberVisibility(state.visibility);
    cancelNameCheck();
    auto access = accessOrFail(modelText("Cannot Publish"));
    if (!access) return;
    PublishRequest request{
        .source = state.inspection.source,
        .name = state.requestedName(),
        .details = VideoDetails::make(state.title, state.reference, state.description, state.visibility),
        .audioLoudness = state.audioLoudness.selection,
        .access = *access,
        .subtitles = state.subtitleFiles.files,
    };
    startJob(refreshed(std::move(request), *access));
}

bool SitePublishFlow::canReplace(const LibraryEntry& entry) {
    return canOpenVideo() && entry.isComplete &&
           !std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(entry.metadataFile.value) &&
           !site_.isChangingVideo(entry);
}

void SitePublishFlow::beginReplacement(const LibraryEntry& entry, const std::filesystem::path& file) {
    if (!canOpenVideo() || !entry.isComplete || !site_.canChangeVideo(entry)) return;
    cancelNameCheck();
    pendingSubtitles_.clear();
    setScreen(Screen::inspecting(file));
    std::optional<BucketAccess> access;
    try {
        access = site_.bucketAccess();
    } catch (...) {
        failWith(modelText("Cannot Read the Video"), errorDescription(std::current_exception()));
        return;
    }
    struct Read {
        VideoInspection inspection;
        std::vector<LibrarySubtitle> subtitles;
    };
    auto publish = services_.publish;
    auto library = services_.library;
    activity_.startTask(
        [publish, library, file, entry, access = *access]() -> Async<Read> {
            auto inspection = std::make_shared<std::optional<VideoInspection>>();
            auto subtitles = std::make_shared<std::optional<std::vector<LibrarySubtitle>>>();
            std::vector<QuarloCore::Task> reads{
                [publish, file, inspection]() -> Async<void> { *inspection = co_await publish->inspect(file); },
                [library, entry, access, subtitles]() -> Async<void> {
                    *subtitles = co_await library->readSubtitles(entry, access);
                },
            };
            co_await QuarloCore::runAll(std::move(reads));
            co_return Read{std::move(**inspection), std::move(**subtitles)};
        },
        [this, file, entry](Outcome<Read> outcome) {
            if (!isInspecting(screen_, file) || outcome.cancelled()) return;
            if (!outcome.succeeded()) {
                pendingSubtitles_.clear();
                failWith(modelText("Cannot Read the Video"), errorDescription(outcome.error));
                return;
            }
            setUploadLimit(site_.macSettings().defaultUploadLimit);
            setScreen(Screen::confirmReplacement(ReplacementConfirmState{
                .entry = entry,
                .inspection = std::move(outcome.value->inspection),
                .currentSubtitles = std::move(outcome.value->subtitles),
                .audioLoudness = AudioLoudnessChoice::of(site_.local().settings.audioLoudness),
            }));
            auto pending = std::exchange(pendingSubtitles_, {});
            if (!pending.empty()) readSubtitles(std::move(pending));
        });
}

void SitePublishFlow::replaceVideo() {
    const auto* confirm = screen_.as<ReplacementConfirmState>();
    if (!confirm) return;
    const ReplacementConfirmState state = *confirm;
    const auto* record = state.entry.metadataFile.record();
    auto details = record ? record->details
                          : VideoDetails::make(state.entry.folder, std::nullopt, std::nullopt, Visibility::public_);
    cancelNameCheck();
    auto access = accessOrFail(modelText("Cannot Publish"));
    if (!access) return;
    PublishRequest request{
        .source = state.inspection.source,
        .name = state.entry.folder,
        .details = std::move(details),
        .audioLoudness = state.audioLoudness.selection,
        .access = *access,
        .subtitles = state.subtitleFiles.files,
        .replacement = VideoReplacementRequest{state.entry, state.keptSubtitles()},
    };
    if (!markReplacement(state.entry)) return;
    startJob(refreshed(std::move(request), *access));
}

bool SitePublishFlow::markReplacement(const LibraryEntry& entry) {
    const auto refusal = site_.beginReplacingVideo(entry);
    if (!refusal) return true;
    failWith(modelText("Cannot Replace the Video"), *refusal);
    return false;
}

void SitePublishFlow::publishAnother() {
    const bool leaves = screen_.is<ConfirmState>() || screen_.is<ReplacementConfirmState>() ||
                        screen_.is<PublishedState>() || screen_.is<Failure>();
    if (!leaves) return;
    cancelNameCheck();
    setScreen(Screen::start());
}

void SitePublishFlow::retryPublishing() {
    const auto* failure = screen_.as<Failure>();
    if (!failure || !failure->retry || isBatchRunning()) return;
    auto retry = *failure->retry;
    cancelNameCheck();
    auto access = accessOrFail(modelText("Cannot Publish"));
    if (!access) return;
    if (retry.replacement && !markReplacement(retry.replacement->entry)) return;
    startJob(refreshed(std::move(retry), *access));
}

void SitePublishFlow::startJob(PublishRequest request) {
    auto job = std::make_shared<Job>(request);
    job_ = job;
    posterImageTask_.cancel();
    setScreen(Screen::publishing(PublishingState{.request = request}));
    QPointer<SitePublishFlow> self(this);
    // Events come from the publishing work; they are applied on the main thread in order.
    auto events = [self, job](PublishEvent event) {
        mainExecutor().execute([self, job, event = std::move(event)]() mutable {
            if (self && self->job_ == job) self->apply(job, std::move(event));
        });
    };
    auto service = services_.publish;
    job->task = QuarloCore::spawnTask(
        [service, request = std::move(request), events]() -> Async<PublishedVideo> {
            co_return co_await service->publish(request, events);
        },
        [self, job](Outcome<PublishedVideo> outcome) {
            if (self && self->job_ == job) self->jobEnded(job, std::move(outcome));
        },
        boost::asio::any_io_executor(mainExecutor()));
}

PublishingState* SitePublishFlow::runningJobState(Screen& screen) {
    if (auto* publishing = screen.as<PublishingState>()) return publishing;
    if (auto* review = screen.as<PosterReviewState>()) return &review->job;
    return nullptr;
}

void SitePublishFlow::apply(const std::shared_ptr<Job>&, PublishEvent event) {
    Screen screen = screen_;
    PublishingState* state = runningJobState(screen);
    if (!state) return;
    std::optional<Screen> next;
    std::visit(Overloaded{
                   [&](PublishEvent::Folder& e) { state->folder = std::move(e.folder); },
                   [&](PublishEvent::Progress& e) {
                       state->progress = e.progress;
                       // The review was answered or timed out: back to the progress.
                       if (screen.is<PosterReviewState>() && e.progress.stage != JobProgress::Stage::reviewingPoster) {
                           posterImageTask_.cancel();
                           next = Screen::publishing(*state);
                       }
                   },
                   [&](PublishEvent::ReviewPoster& e) {
                       if (state->isStopping) {
                           if (e.request.reply) e.request.reply->cancel();
                           return;
                       }
                       posterImageTask_.cancel();
                       next = Screen::reviewingPoster(PosterReviewState::make(*state, std::move(e.request)));
                   },
                   [&](PublishEvent::Built& e) { state->built = std::move(e.video); },
                   [&](PublishEvent::UploadLog& e) { state->uploadLog = std::move(e.lines); },
               },
               event.value);
    setScreen(next ? std::move(*next) : std::move(screen));
}

void SitePublishFlow::jobEnded(const std::shared_ptr<Job>& job, Outcome<PublishedVideo> outcome) {
    job_.reset();
    posterImageTask_.cancel();
    Screen screen = screen_;
    const PublishingState* state = runningJobState(screen);
    const PublishRequest& request = state ? state->request : job->request;
    const bool isReplacement = request.replacement.has_value();
    if (outcome.succeeded()) {
        const auto& video = *outcome.value;
        if (video.uploadRate) site_.recordUploadRate(*video.uploadRate);
        auto links = VideoLinks::make(request.access.site, video.folderPrefix, video.hlsKey, video.dashKey);
        const auto replaced = request.replacement;
        const auto access = request.access;
        PublishedState published{video, std::move(links), isReplacement, std::nullopt};
        if (!isReplacement && publishedFolderName(video) != request.name) published.takenName = request.name;
        setScreen(Screen::published(std::move(published)));
        site_.videoDidPublish(replaced ? std::optional<LibraryEntry>(replaced->entry) : std::nullopt, access);
        return;
    }
    if (request.replacement) site_.endReplacingVideo(request.replacement->entry);
    if (outcome.cancelled() || !state || state->isStopping) {
        setScreen(Screen::start());
        return;
    }
    auto retry = request;
    if (state->built) retry.built = state->built;
    setScreen(Screen::failed(Failure{
        .title = isReplacement ? modelText("The Video Is Not Replaced") : modelText("Publishing Failed"),
        .message = errorDescription(outcome.error),
        .retry = std::move(retry),
        .uploadLog = state->uploadLog,
    }));
}

void SitePublishFlow::stopPublishing() {
    std::optional<PublishingState> job;
    if (const auto* review = screen_.as<PosterReviewState>()) {
        if (review->request.reply) review->request.reply->cancel();
        job = review->job;
    } else if (const auto* publishing = screen_.as<PublishingState>(); publishing && !publishing->isStopping) {
        job = *publishing;
    }
    if (!job) return;
    job->isStopping = true;
    setScreen(Screen::publishing(std::move(*job)));
    posterImageTask_.cancel();
    if (job_) job_->task.cancel();
}

// --- The poster review ---

void SitePublishFlow::stopPosterCountdown() {
    const auto* review = screen_.as<PosterReviewState>();
    if (!review) return;
    if (review->request.reply) review->request.reply->hold();
    auto state = *review;
    state.isCountingDown = false;
    setScreen(Screen::reviewingPoster(std::move(state)));
}

void SitePublishFlow::choosePoster(PosterImage image) { holdReviewWith(std::move(image)); }

void SitePublishFlow::chooseNoPoster() { holdReviewWith(std::nullopt); }

void SitePublishFlow::holdReviewWith(std::optional<PosterImage> poster) {
    posterImageTask_.cancel();
    const auto* review = screen_.as<PosterReviewState>();
    if (!review) return;
    if (review->request.reply) review->request.reply->hold();
    auto state = *review;
    state.isCountingDown = false;
    state.poster = std::move(poster);
    state.imageStatus = PosterReviewState::ImageStatus::idle();
    setScreen(Screen::reviewingPoster(std::move(state)));
}

void SitePublishFlow::choosePosterFile(const std::filesystem::path& file) {
    const auto* review = screen_.as<PosterReviewState>();
    if (!review) return;
    posterImageTask_.cancel();
    if (review->request.reply) review->request.reply->hold();
    auto state = *review;
    state.isCountingDown = false;
    state.imageStatus = PosterReviewState::ImageStatus::loading();
    const auto request = state.request;
    setScreen(Screen::reviewingPoster(std::move(state)));
    auto source = request.frames.source;
    posterImageTask_.startTask(
        [source, file]() -> Async<PosterImage> { co_return co_await source->posterFromImage(file); },
        [this, request](Outcome<PosterImage> outcome) {
            const auto* review = screen_.as<PosterReviewState>();
            if (!review || !(review->request == request) || outcome.cancelled()) return;
            auto state = *review;
            if (outcome.succeeded()) {
                if (state.request.reply) state.request.reply->hold();
                state.poster = std::move(*outcome.value);
                state.imageStatus = PosterReviewState::ImageStatus::idle();
            } else {
                state.imageStatus = PosterReviewState::ImageStatus::failed(errorDescription(outcome.error));
            }
            setScreen(Screen::reviewingPoster(std::move(state)));
        });
}

void SitePublishFlow::confirmPoster() {
    const auto* review = screen_.as<PosterReviewState>();
    if (!review) return;
    posterImageTask_.cancel();
    const auto state = *review;
    if (state.request.reply)
        state.request.reply->answer(state.poster ? PosterDecision::poster(*state.poster) : PosterDecision::noPoster());
    setScreen(Screen::publishing(state.job));
}

// --- Helpers ---

void SitePublishFlow::failWith(std::string title, std::string message) {
    setScreen(Screen::failed(Failure{.title = std::move(title), .message = std::move(message)}));
}

void SitePublishFlow::cancelRunningWork() {
    activity_.cancel();
    nameCheck_.cancel();
    posterImageTask_.cancel();
    if (job_) job_->task.cancel();
    job_.reset();
    for (const auto& read : subtitleReads_) read.cancel();
}

} // namespace Quarlo
