// A site workspace on test doubles: stores in memory, a scripted publish service, a library
// service that answers only the subtitle reads of a replacement, and a host that records.
#pragma once

#include "publish/site_publish_flow.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_publish_service.h"
#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/event_loop.h"
#include "support/app/scripted_publish_service.h"
#include "workspace/site_workspace.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo::Testing {

// A credential store that counts its reads and can be told to fail them.
class CountingCredentialStore final : public CredentialStore {
public:
    explicit CountingCredentialStore(std::optional<R2Credentials> credentials) : credentials_(std::move(credentials)) {}
    bool hasCredentials() override;
    std::optional<R2Credentials> loadCredentials() override;
    void saveCredentials(const R2Credentials& credentials) override;
    void deleteCredentials() override;
    // A keyring is read on the core pool, from the workspace's start on.
    bool mayWait() const override { return waits; }

    bool waits = false;
    int loads = 0;
    bool failsReads = false;
    bool failsQuestions = false;
    bool failsSaves = false;
    bool failsDeletes = false;
    // Runs on the core pool at each deletion, before it happens.
    std::function<void()> whileDeleting;
    std::optional<R2Credentials> credentials_;
};

// Reads the tracks of a published video; every other operation is refused.
class SubtitleLibraryService final : public LibraryService {
public:
    std::vector<LibrarySubtitle> tracks;
    std::optional<std::string> failure;
    int cacheClears = 0;

    Async<std::vector<LibraryEntry>> readLibrary(BucketAccess, std::function<void(LibraryReadProgress)>) override;
    Async<std::optional<std::vector<LibraryEntry>>> cachedLibrary(BucketAccess) override;
    void clearCache() override { ++cacheClears; }
    Async<std::optional<Bytes>> posterThumbnail(LibraryEntry, std::int64_t, BucketAccess) override;
    Async<LibraryEntry> readEntry(LibraryEntry, BucketAccess) override;
    Async<LibraryEntry> updateVideo(LibraryEntry, VideoDetails, std::optional<PosterImage>, BucketAccess) override;
    Async<LibraryEntry> setPosterFromFile(LibraryEntry, std::filesystem::path, BucketAccess) override;
    Async<VideoFrames> posterFrames(LibraryEntry, BucketAccess) override;
    Async<PosterImage> posterFromImage(std::filesystem::path) override;
    Async<MovedVideo> moveToNewLink(LibraryEntry, VideoDetails, std::optional<PosterImage>, BucketAccess) override;
    Async<std::vector<LibrarySubtitle>> readSubtitles(LibraryEntry entry, BucketAccess access) override;
    Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
        changeSubtitles(LibrarySubtitleChange, LibraryEntry, BucketAccess) override;
    Async<void> deleteVideo(LibraryEntry, BucketAccess) override;
    Async<void> purgeFolder(std::string, BucketAccess, std::optional<SetupToken>) override;
    Async<void> purgePoster(LibraryEntry, BucketAccess, std::optional<SetupToken>) override;
    // Records the access of each call.
    Async<void> finishStoppedReplacements(BucketAccess access) override;
    std::vector<BucketAccess> replacementFinishes() const;

private:
    mutable std::mutex mutex_;
    std::vector<BucketAccess> replacementFinishes_;
};

// What the workspace told its host.
struct HostRecord {
    std::vector<LocalSite> saved;
    std::vector<SiteID> removed;
    std::vector<SiteID> setUpAgain;
    std::vector<double> uploadRates;
};

struct WorkspaceFixture {
    WorkspaceFixture();

    static SiteSettings site(std::string accountID = "account-1", std::string bucket = "media");
    static R2Credentials credentials(std::string tokenID = "token-1");
    // A complete published video whose metadata reads as `title`.
    static LibraryEntry publishedEntry(std::string folder, std::string title);

    // Makes the workspace (again) from the doubles as they are now.
    SiteWorkspace& make(Screen screen = Screen::start());

    LocalSite local;
    LocalSettings macSettings;
    std::shared_ptr<CountingCredentialStore> credentialStore;
    std::shared_ptr<InMemorySetupTokenStore> setupTokens;
    std::shared_ptr<InMemoryVimeoTokenStore> vimeoTokens;
    std::shared_ptr<InMemoryVimeoSelectionStore> vimeoSelections;
    std::shared_ptr<ScriptedPublishService> publish;
    std::shared_ptr<SubtitleLibraryService> library;
    std::optional<std::filesystem::path> cacheFolder;
    std::shared_ptr<HostRecord> host;
    ContinuousClock::duration nameCheckDelay = std::chrono::milliseconds(40);
    ContinuousClock::duration posterReviewTimeLimit = std::chrono::seconds(30);
    std::unique_ptr<SiteWorkspace> workspace;
};

// A simulated publish service paced for tests: ticks of 2 ms, each standing for the given
// simulated seconds.
inline FakePublishService::Configuration quickPublishing(int simulatedSecondsPerTick) {
    using namespace std::chrono_literals;
    FakePublishService::Configuration configuration;
    configuration.tick = 2ms;
    configuration.simulatedSecondsPerTick = simulatedSecondsPerTick;
    configuration.latency = 2ms;
    configuration.cleanupTime = 2ms;
    configuration.frameLatency = 1ms;
    configuration.networkRate = 50'000'000;
    return configuration;
}

// A published video with an English subtitle track, and the simulated library that holds it: what a
// replacement of its media starts from.
struct PublishedHarbourWalk {
    LibraryEntry entry;
    FakeLibraryService::State library;
};

inline PublishedHarbourWalk publishedHarbourWalk() {
    VideoRecord record{VideoDetails::make("Harbour Walk at Dawn", std::nullopt, std::nullopt, Visibility::public_)};
    record.duration = 187;
    auto entry =
        LibraryEntry::make("harbour-walk", "videos/harbour-walk/", LibraryEntry::MetadataFile::valid(record), true);
    FakeLibraryService::State library;
    library.folders["harbour-walk"] = FakeLibraryService::Folder{
        "harbour-walk", entry.metadataFile, true, {}, {{"harbour-walk.en", "en", "English"}}};
    return {std::move(entry), std::move(library)};
}

} // namespace Quarlo::Testing
