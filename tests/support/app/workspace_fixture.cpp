#include "support/app/workspace_fixture.h"

#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/app_fixtures.h"

#include <stdexcept>

namespace Quarlo::Testing {

bool CountingCredentialStore::hasCredentials() {
    if (failsQuestions) throw std::runtime_error("The keychain is locked.");
    return credentials_.has_value();
}

std::optional<R2Credentials> CountingCredentialStore::loadCredentials() {
    ++loads;
    if (failsReads) throw std::runtime_error("The keychain is locked.");
    return credentials_;
}

void CountingCredentialStore::saveCredentials(const R2Credentials& credentials) {
    if (failsSaves) throw std::runtime_error("The keychain refused the item.");
    credentials_ = credentials;
}

void CountingCredentialStore::deleteCredentials() {
    if (whileDeleting) whileDeleting();
    if (failsDeletes) throw std::runtime_error("The keychain refused to delete the item.");
    credentials_.reset();
}

namespace {

// Inside the operation, as a real service fails.
[[noreturn]] void refuse() { throw std::logic_error("not scripted in this test"); }

} // namespace

Async<std::vector<LibraryEntry>> SubtitleLibraryService::readLibrary(BucketAccess,
                                                                     std::function<void(LibraryReadProgress)>) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<std::optional<std::vector<LibraryEntry>>> SubtitleLibraryService::cachedLibrary(BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<std::optional<Bytes>> SubtitleLibraryService::posterThumbnail(LibraryEntry, std::int64_t, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<LibraryEntry> SubtitleLibraryService::readEntry(LibraryEntry, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<LibraryEntry> SubtitleLibraryService::updateVideo(LibraryEntry, VideoDetails, std::optional<PosterImage>,
                                                        BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<LibraryEntry> SubtitleLibraryService::setPosterFromFile(LibraryEntry, std::filesystem::path, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<VideoFrames> SubtitleLibraryService::posterFrames(LibraryEntry, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<PosterImage> SubtitleLibraryService::posterFromImage(std::filesystem::path) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<MovedVideo> SubtitleLibraryService::moveToNewLink(LibraryEntry, VideoDetails, std::optional<PosterImage>,
                                                        BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<std::vector<LibrarySubtitle>> SubtitleLibraryService::readSubtitles(LibraryEntry, BucketAccess) {
    co_await QuarloCore::sleep(std::chrono::milliseconds(1));
    if (failure) throw std::runtime_error(*failure);
    co_return tracks;
}
Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
SubtitleLibraryService::changeSubtitles(LibrarySubtitleChange, LibraryEntry, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<void> SubtitleLibraryService::deleteVideo(LibraryEntry, BucketAccess) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<void> SubtitleLibraryService::purgeFolder(std::string, BucketAccess, std::optional<SetupToken>) {
    co_await QuarloCore::checkCancellation();
    refuse();
}
Async<void> SubtitleLibraryService::purgePoster(LibraryEntry, BucketAccess, std::optional<SetupToken>) {
    co_await QuarloCore::checkCancellation();
    refuse();
}

Async<void> SubtitleLibraryService::finishStoppedReplacements(BucketAccess access) {
    std::lock_guard lock(mutex_);
    replacementFinishes_.push_back(std::move(access));
    co_return;
}

std::vector<BucketAccess> SubtitleLibraryService::replacementFinishes() const {
    std::lock_guard lock(mutex_);
    return replacementFinishes_;
}

WorkspaceFixture::WorkspaceFixture()
    : local{.id = SiteID{"site-1"}, .settings = site()},
      credentialStore(std::make_shared<CountingCredentialStore>(credentials())),
      setupTokens(std::make_shared<InMemorySetupTokenStore>()),
      vimeoTokens(std::make_shared<InMemoryVimeoTokenStore>()),
      vimeoSelections(std::make_shared<InMemoryVimeoSelectionStore>()),
      publish(std::make_shared<ScriptedPublishService>()), library(std::make_shared<SubtitleLibraryService>()),
      host(std::make_shared<HostRecord>()) {
    macSettings.defaultUploadLimit = UploadLimit::megabitsPerSecond(50);
    macSettings.lastUploadRate = 1'250'000;
}

SiteSettings WorkspaceFixture::site(std::string accountID, std::string bucket) {
    return SiteSettings{.accountID = std::move(accountID),
                        .bucket = std::move(bucket),
                        .folderPath = "videos/",
                        .mediaHost = *Hostname::parse("media.example.com"),
                        .pageHost = *Hostname::parse("watch.example.com"),
                        .audioLoudness = AudioLoudness::web};
}

R2Credentials WorkspaceFixture::credentials(std::string tokenID) {
    return R2Credentials{.tokenID = std::move(tokenID), .accessKeyID = "AKID", .secretAccessKey = "secret"};
}

LibraryEntry WorkspaceFixture::publishedEntry(std::string folder, std::string title) {
    const auto now = std::chrono::system_clock::now();
    VideoRecord record{.details = VideoDetails::make(title, "ref-7", std::nullopt, Visibility::unlisted),
                       .created = now,
                       .updated = now};
    auto prefix = "videos/" + folder + "/";
    return LibraryEntry::make(std::move(folder), std::move(prefix), LibraryEntry::MetadataFile::valid(record), true);
}

SiteWorkspace& WorkspaceFixture::make(Screen screen) {
    SiteServices services;
    services.publish = publish;
    services.library = library;
    services.vimeoTokens = vimeoTokens;
    services.vimeoSelections = vimeoSelections;
    services.credentials = credentialStore;
    services.setupToken = setupTokens;
    services.cacheFolder = cacheFolder;
    QuarloTest::fillWithSimulation(services);
    std::weak_ptr<HostRecord> record = host;
    SiteWorkspace::Host callbacks{
        .computerName = "Studio",
        .appVersion = "2.1 (40)",
        .macSettings = [this] { return macSettings; },
        .recordUploadRate =
            [record](double rate) {
                if (auto r = record.lock()) r->uploadRates.push_back(rate);
            },
        .save =
            [record](const LocalSite& site) {
                if (auto r = record.lock()) r->saved.push_back(site);
            },
        .remove =
            [record](const SiteID& id) {
                if (auto r = record.lock()) r->removed.push_back(id);
            },
        .setUpAgain =
            [record](const SiteID& id) {
                if (auto r = record.lock()) r->setUpAgain.push_back(id);
            },
    };
    workspace.reset();
    workspace = std::make_unique<SiteWorkspace>(local, std::move(services), nullptr, std::move(callbacks),
                                                nameCheckDelay, posterReviewTimeLimit, std::move(screen));
    return *workspace;
}

} // namespace Quarlo::Testing
