#include "simulation/fake_library_service.h"

#include "platform/unicode.h"
#include "simulation/fake_poster_source.h"
#include "simulation/simulated_text.h"

#include <algorithm>

namespace Quarlo {

namespace {

// Used when a folder's record gives no duration.
constexpr double defaultDuration = 45.2;

std::vector<LibraryEntry> sortedEntries(std::vector<const FakeLibraryService::Folder*> folders,
                                        const BucketAccess& access) {
    std::sort(folders.begin(), folders.end(),
              [](const auto* a, const auto* b) { return QuarloCore::canonicallyLess(a->name, b->name); });
    std::vector<LibraryEntry> entries;
    entries.reserve(folders.size());
    for (const auto* folder : folders) entries.push_back(FakeLibraryService::entry(*folder, access));
    return entries;
}

} // namespace

namespace {

std::string describe(const FakeLibraryService::SimulatedError::Case& value) {
    using E = FakeLibraryService::SimulatedErrorCases;
    return std::visit(
        Overloaded{
            [](const E::ChangeFailed& c) {
                return simulatedText("Storage refused the change to “%@”. This failure is simulated.", {c.folder});
            },
            [](const E::NoFolder& c) { return simulatedText("The bucket has no folder “%@”.", {c.name}); },
            [](const E::NotEditable& c) {
                return simulatedText("Quarlo cannot change “%@”: its video.json is not readable.", {c.name});
            },
            [](const E::NotAnImage& c) {
                return simulatedText("%@ is not an image file that Quarlo can read.", {c.fileName});
            },
            [](const E::ListFailed&) {
                return simulatedText("The storage is busy. Try again later. This failure is simulated.");
            },
            [](const E::PosterUploadFailed&) {
                return simulatedText("Storage refused the poster file. This failure is simulated.");
            },
            [](const E::OldFolderNotDeleted&) {
                return simulatedText("Storage did not delete master.m3u8. This failure is simulated.");
            },
            [](const E::OldSubtitlesNotDeleted&) {
                return simulatedText("Storage did not delete the old subtitle file. This failure is simulated.");
            },
            [](const E::PurgeFailed&) {
                return simulatedText("Cloudflare refused the purge. This failure is simulated.");
            },
        },
        value);
}

} // namespace

FakeLibraryService::SimulatedError::SimulatedError(Case value) : SimulatedFailure(value, describe(value)) {}

std::optional<PosterImage> FakeLibraryService::State::currentPoster(const std::string& name) const {
    const auto folder = folders.find(name);
    if (folder == folders.end()) return std::nullopt;
    const VideoRecord* record = folder->second.metadataFile.record();
    if (!record || !record->poster) return std::nullopt;
    const auto file = folder->second.posterFiles.find(record->poster->name);
    if (file == folder->second.posterFiles.end()) return std::nullopt;
    return PosterImage{record->poster->name, file->second, record->poster->width, record->poster->height, std::nullopt};
}

FakeLibraryService::FakeLibraryService(Configuration configuration)
    : FakeLibraryService(std::move(configuration), State{}) {}

FakeLibraryService::FakeLibraryService(Configuration configuration, State state, SimulatedSleep sleep)
    : configuration_(std::move(configuration)), sleep_(std::move(sleep)), state_(std::move(state)) {}

FakeLibraryService::State FakeLibraryService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

LibraryEntry FakeLibraryService::entry(const Folder& folder, const BucketAccess& access) {
    const std::string& path = access.site.folderPath;
    std::string prefix = path.empty() ? folder.name + "/" : path + "/" + folder.name + "/";
    return LibraryEntry::make(folder.name, std::move(prefix), folder.metadataFile, folder.isComplete);
}

VideoRecord FakeLibraryService::newRecord(const std::string& folder, std::chrono::system_clock::time_point now) {
    return VideoRecord{VideoDetails::make(QuarloCore::trimWhitespaceAndNewlines(folder), std::nullopt, std::nullopt,
                                          Visibility::public_),
                       std::nullopt,
                       std::nullopt,
                       now,
                       now,
                       std::nullopt,
                       std::nullopt};
}

LibrarySubtitle FakeLibraryService::subtitleTrack(const std::string& language) {
    return LibrarySubtitle{"s_" + language, language, language};
}

bool FakeLibraryService::hasMarker(const std::string& folder) const {
    // An empty marker marks nothing: a library without a marker never fails by name.
    return !configuration_.failureMarker.empty() && folder.find(configuration_.failureMarker) != std::string::npos;
}

Async<std::vector<LibraryEntry>> FakeLibraryService::readLibrary(BucketAccess access,
                                                                 std::function<void(LibraryReadProgress)> progress) {
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = static_cast<std::int64_t>(state_.folders.size());
    }
    if (progress) progress(LibraryReadProgress::listing(count));
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (state_.failsListing) throw SimulatedError::listFailed();
    std::vector<const Folder*> folders;
    for (const auto& [name, folder] : state_.folders) folders.push_back(&folder);
    co_return sortedEntries(std::move(folders), access);
}

Async<std::optional<std::vector<LibraryEntry>>> FakeLibraryService::cachedLibrary(BucketAccess access) {
    std::lock_guard lock(mutex_);
    if (!state_.knownFolders) co_return std::nullopt;
    std::vector<const Folder*> folders;
    for (const auto& folder : *state_.knownFolders) folders.push_back(&folder);
    co_return sortedEntries(std::move(folders), access);
}

void FakeLibraryService::clearCache() {
    std::lock_guard lock(mutex_);
    state_.knownFolders.reset();
}

Async<std::optional<Bytes>> FakeLibraryService::posterThumbnail(LibraryEntry entry, std::int64_t, BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    ++state_.posterReads;
    const VideoRecord* record = entry.metadataFile.record();
    const auto folder = state_.folders.find(entry.folder);
    if (!record || !record->poster || folder == state_.folders.end()) co_return std::nullopt;
    const auto file = folder->second.posterFiles.find(record->poster->name);
    if (file == folder->second.posterFiles.end()) co_return std::nullopt;
    co_return file->second;
}

Async<LibraryEntry> FakeLibraryService::readEntry(LibraryEntry entry, BucketAccess access) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    const auto folder = state_.folders.find(entry.folder);
    if (folder == state_.folders.end()) throw SimulatedError::noFolder(entry.folder);
    co_return FakeLibraryService::entry(folder->second, access);
}

Async<VideoFrames> FakeLibraryService::posterFrames(LibraryEntry entry, BucketAccess access) {
    co_await sleep_(configuration_.latency);
    if (hasMarker(entry.folder)) {
        const std::string host = access.site.mediaHost.name();
        throw PosterFramesError(host,
                                simulatedText("The server refused access to the file. This failure is simulated."));
    }
    const VideoRecord* record = entry.metadataFile.record();
    const double duration = record && record->duration ? *record->duration : defaultDuration;
    auto source = std::make_shared<FakePosterSource>(entry.folder, duration, configuration_.frameLatency, sleep_);
    co_return VideoFrames{std::move(source), duration, FakePosterSource::sampleTimes(duration)};
}

Async<PosterImage> FakeLibraryService::posterFromImage(std::filesystem::path file) {
    FakePosterSource source("", 0, configuration_.frameLatency, sleep_);
    co_return co_await source.posterFromImage(std::move(file));
}

Async<std::vector<LibrarySubtitle>> FakeLibraryService::readSubtitles(LibraryEntry entry, BucketAccess) {
    co_await sleep_(configuration_.latency);
    if (hasMarker(entry.folder)) throw SimulatedError::changeFailed(entry.folder);
    std::lock_guard lock(mutex_);
    const auto folder = state_.folders.find(entry.folder);
    if (folder == state_.folders.end()) co_return std::vector<LibrarySubtitle>{};
    co_return folder->second.subtitles;
}

} // namespace Quarlo
