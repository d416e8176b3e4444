#include "simulation/fake_vimeo_sync_service.h"

#include "simulation/simulated_text.h"

#include <algorithm>

namespace Quarlo {

FakeVimeoSyncService::SimulatedError::SimulatedError(Case value) : case_(value) {
    switch (case_) {
    case Case::refusedToken:
        description_ = simulatedText("Vimeo GET /me: HTTP 401, You must provide a valid authenticated access token.");
        break;
    case Case::failedRead:
        description_ = simulatedText("Vimeo GET /me/videos: HTTP 503, The service is not available.");
        break;
    case Case::failedRun: description_ = simulatedText("Quarlo cannot read the bucket."); break;
    case Case::unreadableFolder:
        description_ = simulatedText("The folder is not there any more. Choose the folder again.");
        break;
    }
}

FakeVimeoSyncService::FakeVimeoSyncService(Configuration configuration, State state, SimulatedSleep sleep,
                                           WallClock now)
    : configuration_(std::move(configuration)), sleep_(std::move(sleep)), now_(std::move(now)),
      state_(std::move(state)) {}

VimeoPlan FakeVimeoSyncService::plan(Date readAt) const {
    std::map<std::string, std::string> imported;
    std::set<std::string> reimported;
    std::set<std::string> subtitlesRead;
    {
        std::lock_guard lock(mutex_);
        imported = state_.imported;
        reimported = state_.reimported;
        subtitlesRead = state_.subtitlesRead;
    }
    VimeoPlan plan{"4242", "Sample Studio", "standard", {}, readAt};
    for (const auto& video : configuration_.videos) {
        VimeoPlanEntry entry;
        entry.id = video.id;
        entry.title = video.title;
        entry.created = video.created;
        entry.duration = video.duration;
        entry.privacy = video.privacy;
        entry.limitsViewers = video.privacy != "anybody" && video.privacy != "unlisted" && video.privacy != "disable";
        entry.folder = video.folder;
        entry.isInColdStorage = video.isInColdStorage;
        entry.vimeoFile = video.vimeoFile;
        entry.subtitles = video.subtitles == VimeoSubtitles::noTracks() || subtitlesRead.contains(video.id)
                              ? video.subtitles
                              : VimeoSubtitles::notRead();
        if (const auto folder = imported.find(video.id); folder != imported.end()) {
            entry.decision = VimeoPlanDecision::imported(folder->second);
            entry.audioLoudness = reimported.contains(video.id) ? AudioLoudness::web : AudioLoudness::broadcast;
        } else if (video.isReady) {
            entry.decision =
                VimeoPlanDecision::available(video.privacy == "anybody" ? Visibility::public_ : Visibility::unlisted);
        } else {
            entry.decision = VimeoPlanDecision::notReady();
        }
        entry.siteAudioLoudness = AudioLoudness::web;
        entry.fileMatch = VimeoFileMatch::noFile();
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

Async<VimeoPlan> FakeVimeoSyncService::readPlan(VimeoPlanRequest request,
                                                std::function<void(VimeoReadProgress)> progress) {
    co_await sleep_(configuration_.step);
    if (request.token == configuration_.refusedToken) throw SimulatedError(SimulatedError::Case::refusedToken);
    {
        std::lock_guard lock(mutex_);
        ++state_.readCount;
        if (std::exchange(state_.failsNextRead, false)) throw SimulatedError(SimulatedError::Case::failedRead);
    }
    const auto count = static_cast<std::int64_t>(configuration_.videos.size());
    progress(VimeoReadProgress{count / 2, std::nullopt});
    co_await sleep_(configuration_.step);
    progress(VimeoReadProgress{count, count});
    co_await sleep_(configuration_.step);
    const Date readAt = now_();
    {
        std::lock_guard lock(mutex_);
        state_.lastRead = LastRead{request.token, readAt};
    }
    co_return plan(readAt);
}

Async<VimeoPlan> FakeVimeoSyncService::rereadPlan(VimeoPlanRequest request,
                                                  std::function<void(VimeoReadProgress)> progress) {
    std::optional<LastRead> lastRead;
    {
        std::lock_guard lock(mutex_);
        lastRead = state_.lastRead;
    }
    if (lastRead && lastRead->token == request.token) {
        co_await sleep_(configuration_.step);
        co_return plan(lastRead->time);
    }
    co_return co_await readPlan(std::move(request), std::move(progress));
}

void FakeVimeoSyncService::forgetPlan() {
    std::lock_guard lock(mutex_);
    state_.lastRead.reset();
    state_.subtitlesRead.clear();
}

Async<void> FakeVimeoSyncService::readSubtitles(VimeoPlanRequest,
                                                std::function<void(std::map<std::string, VimeoSubtitles>)> subtitles) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(state_.failsNextSubtitleRead, false)) throw SimulatedError(SimulatedError::Case::failedRead);
    }
    for (const auto& video : configuration_.videos) {
        if (video.subtitles == VimeoSubtitles::noTracks()) continue;
        {
            std::lock_guard lock(mutex_);
            if (state_.subtitlesRead.contains(video.id)) continue;
            ++state_.subtitleRequestCount;
        }
        co_await sleep_(configuration_.subtitleStep);
        {
            std::lock_guard lock(mutex_);
            state_.subtitlesRead.insert(video.id);
        }
        subtitles({{video.id, video.subtitles}});
    }
}

VimeoFileMatch FakeVimeoSyncService::fileMatch(const Video& video, const std::filesystem::path& folder) {
    const double duration = video.duration ? *video.duration + 0.2 : 60.2;
    switch (video.folderFile) {
    case FolderFile::exact:
        return {VimeoFileMatch::Matched{VimeoLocalFile{folder / (video.title + ".mp4"), duration}, {}}};
    case FolderFile::otherName: {
        std::string name = video.title;
        std::replace(name.begin(), name.end(), ':', '_');
        return {
            VimeoFileMatch::Matched{VimeoLocalFile{folder / (name + ".mp4"), duration}, {VimeoFileDifference::name}}};
    }
    case FolderFile::otherDuration:
        return {VimeoFileMatch::DurationDiffers{{VimeoLocalFile{folder / (video.title + ".mp4"), duration * 0.5}}}};
    case FolderFile::missing: break;
    }
    return VimeoFileMatch::noFile();
}

Async<std::map<std::string, VimeoFileMatch>>
FakeVimeoSyncService::matchLocalFiles(std::filesystem::path folder, std::vector<VimeoPlanEntry> entries) {
    co_await sleep_(configuration_.step);
    {
        std::lock_guard lock(mutex_);
        state_.matchedFolders.push_back(folder);
    }
    if (lastPathSegment(folder.string()) == configuration_.unreadableFolderName)
        throw SimulatedError(SimulatedError::Case::unreadableFolder);
    std::map<std::string, const Video*> videos;
    for (const auto& video : configuration_.videos) videos.emplace(video.id, &video);
    std::map<std::string, VimeoFileMatch> matches;
    for (const auto& entry : entries) {
        const auto video = videos.find(entry.id);
        matches.emplace(entry.id, video == videos.end() ? VimeoFileMatch::noFile() : fileMatch(*video->second, folder));
    }
    co_return matches;
}

void FakeVimeoSyncService::setUploadLimit(UploadLimit limit) {
    std::lock_guard lock(mutex_);
    state_.uploadLimit = limit;
}

} // namespace Quarlo
