#include "simulation/fake_publish_service.h"

#include "common/formatting.h"
#include "library/naming.h"
#include "media/subtitle_file.h"
#include "platform/unicode.h"
#include "simulation/fake_poster_source.h"
#include "simulation/simulated_text.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <cstdio>
#include <limits>
#include <system_error>

namespace Quarlo {

namespace {

struct Rendition {
    std::string id;
    int height = 0;
    double kilobitsPerSecond = 0;
};

const std::vector<Rendition>& ladder() {
    static const std::vector<Rendition> rows{
        {"2160uhd", 2160, 16000}, {"2160lite", 2160, 9630}, {"1080hevc", 1080, 4815}, {"1080", 1080, 5350},
        {"720", 720, 3210},       {"480", 480, 1600},       {"360", 360, 856},
    };
    return rows;
}

const std::vector<Rendition>& stereoAudio() {
    static const std::vector<Rendition> rows{{"stereo", 0, 256}};
    return rows;
}

const std::vector<Rendition>& surroundAudio() {
    static const std::vector<Rendition> rows{{"stereo", 0, 256}, {"surround", 0, 640}};
    return rows;
}

// Used when the file's size cannot be read.
constexpr double defaultDuration = 45.2;

std::string lowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "\d{3,4}p|\d+x\d+" as a whole.
bool isSizeWord(std::string_view piece) {
    if (piece.size() >= 4 && piece.size() <= 5 && piece.back() == 'p' && allDigits(piece.substr(0, piece.size() - 1)))
        return true;
    const auto x = piece.find('x');
    return x != std::string_view::npos && allDigits(piece.substr(0, x)) && allDigits(piece.substr(x + 1));
}

double simulatedDuration(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size < 1) return defaultDuration;
    return std::clamp(static_cast<double>(size) / 1'500'000, 5.0, 600.0);
}

std::string suggestedName(const std::filesystem::path& file) {
    static const std::set<std::string, std::less<>> dropped{"4k", "8k", "uhd", "hd", "sd", "fhd"};
    const std::string slug = makeSlug(file.stem().string());
    std::string name;
    std::size_t start = 0;
    while (start <= slug.size()) {
        const auto end = std::min(slug.find('-', start), slug.size());
        const std::string_view piece(slug.data() + start, end - start);
        if (!piece.empty() && !dropped.contains(piece) && !isSizeWord(piece)) {
            if (!name.empty()) name += '-';
            name += piece;
        }
        start = end + 1;
    }
    return name.empty() ? std::string(QuarloCore::Naming::defaultName) : name;
}

std::string suggestedTitle(const std::filesystem::path& file) {
    std::string title, piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!title.empty()) title += ' ';
        title += piece;
        piece.clear();
    };
    for (const char32_t scalar : QuarloCore::unicodeScalars(file.stem().string())) {
        if (scalar == '_' || scalar == '.' || QuarloCore::isUnicodeWhiteSpace(scalar))
            flush();
        else
            piece += QuarloCore::utf8FromScalars(std::u32string(1, scalar));
    }
    flush();
    return title;
}

std::string folderPrefix(const std::string& folderPath, const std::string& name) {
    return folderPath.empty() ? name + "/" : folderPath + "/" + name + "/";
}

// The cleanup wait: its own errors, cancellation included, are of no interest.
Async<void> waitQuietly(SimulatedSleep sleep, ContinuousClock::duration duration) {
    try {
        co_await sleep(duration);
    } catch (...) {}
}

double cappedFraction(double part, double whole) { return whole > 0 ? std::min(part / whole, 1.0) : 1.0; }

} // namespace

struct FakePublishService::Build {
    VideoInspection inspection;
    std::optional<PosterImage> poster;
};

namespace {

std::string describe(const FakePublishService::SimulatedError::Case& value) {
    using E = FakePublishService::SimulatedErrorCases;
    return std::visit(
        Overloaded{
            [](const E::NotAVideo& c) { return simulatedText("Quarlo cannot read “%@” as a video.", {c.fileName}); },
            [](const E::NotSubtitles& c) {
                return simulatedText("“%@” is not a subtitle file. Quarlo reads WebVTT and SubRip files.",
                                     {c.fileName});
            },
            [](const E::InvalidName& c) {
                return simulatedText("“%@” is not a valid name. Use lowercase letters, digits and single hyphens.",
                                     {c.name});
            },
            [](const E::InvalidFrameTime& c) {
                char time[64];
                std::snprintf(time, sizeof time, "%lf", c.time);
                return simulatedText("%@ s is not a valid frame time.", {time});
            },
            [](const E::NotAnImage& c) {
                return simulatedText("%@ is not an image file that Quarlo can read.", {c.fileName});
            },
            [](const E::UploadFailed&) {
                return simulatedText("The upload failed after 5 attempts: The storage is busy. Try again later. "
                                     "This failure is simulated.");
            },
            [](const E::NoPosterFrame&) {
                return simulatedText("Each frame is almost black. This failure is simulated.");
            },
        },
        value);
}

} // namespace

FakePublishService::SimulatedError::SimulatedError(Case value) : SimulatedFailure(value, describe(value)) {}

const std::set<std::string>& FakePublishService::videoExtensions() {
    static const std::set<std::string> extensions{"mov", "mp4", "m4v", "mkv", "mxf", "avi", "webm", "mts", "m2ts"};
    return extensions;
}

const std::vector<std::string>& FakePublishService::simulatedUploadLog() {
    // The lines as this system's upload journal writes them, a lost connection's detail included.
    static const std::vector<std::string> lines{
        "    0.0 s  upload started: 42 files, 98400000 bytes, 8 requests at a time, parts of 33554432 bytes, limit 0 "
        "bytes/s",
        "   15.0 s  upload progress: 11534336 bytes given now, 11534336 reported, of 98400000, 750000 bytes/s",
        "   47.2 s  failed: v_1080/001.mp4 part 1, attempt 1 of 6: 3145728 of 33554432 bytes given in 47.2 s, http/1.1, "
        "new connection, 192.0.2.1:443, 2097152 body bytes sent: NSURLErrorDomain -1005, underlying The connection "
        "closed in the middle of the answer.",
        "   98.6 s  failed: v_1080/001.mp4 part 1, attempt 2 of 6: 3407872 of 33554432 bytes given in 49.4 s, http/1.1, "
        "new connection, 192.0.2.1:443, 2359296 body bytes sent: NSURLErrorDomain -1005, underlying The connection "
        "closed in the middle of the answer.",
        "  101.3 s  upload stopped: 0 requests stored, 2 attempts failed: NSURLErrorDomain -1005, underlying The "
        "connection closed in the middle of the answer.",
    };
    return lines;
}

FakePublishService::FakePublishService(Configuration configuration, std::shared_ptr<FakeLibraryService> library)
    : FakePublishService(std::move(configuration), std::move(library), State{}) {}

FakePublishService::FakePublishService(Configuration configuration, std::shared_ptr<FakeLibraryService> library,
                                       State state, SimulatedSleep sleep)
    : configuration_(std::move(configuration)), library_(std::move(library)), sleep_(std::move(sleep)),
      state_(std::move(state)) {}

FakePublishService::State FakePublishService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FakePublishService::setFailsUploads(bool fails) {
    std::lock_guard lock(mutex_);
    state_.failsUploads = fails;
}

void FakePublishService::setUploadLimit(UploadLimit limit) {
    std::lock_guard lock(mutex_);
    state_.uploadLimit = limit;
}

bool FakePublishService::hasMarker(const std::filesystem::path& file, const std::string& marker) const {
    // An empty marker marks nothing.
    return !marker.empty() && contains(QuarloCore::lowercased(file.filename().string()), marker);
}

Async<VideoInspection> FakePublishService::inspect(std::filesystem::path file) {
    co_await sleep_(configuration_.latency);
    if (!videoExtensions().contains(lowerExtension(file))) throw SimulatedError::notAVideo(file.filename().string());
    const std::string n = QuarloCore::lowercased(file.filename().string());
    const bool uhd = contains(n, "4k") || contains(n, "2160") || contains(n, "uhd");
    const bool surround = contains(n, "5.1") || contains(n, "surround");
    const bool hdr = contains(n, "hdr");

    VideoInspection inspection;
    double video = 0, audio = 0;
    for (const auto& rung : ladder()) {
        if (rung.height > 1080 && !uhd) continue;
        inspection.rungs.push_back(rung.id);
        video += 0.8 * rung.kilobitsPerSecond;
    }
    for (const auto& rendition : surround ? surroundAudio() : stereoAudio()) {
        inspection.audioRenditions.push_back(rendition.id);
        audio += rendition.kilobitsPerSecond;
    }
    inspection.duration = simulatedDuration(file);
    inspection.estimatedBytes = static_cast<std::uint64_t>(inspection.duration * (video + audio) * 1000 * 0.125);
    inspection.suggestedName = suggestedName(file);
    inspection.suggestedTitle = suggestedTitle(file);
    inspection.picture =
        uhd ? VideoInspection::Picture{3840, 2160, 25, hdr} : VideoInspection::Picture{1920, 1080, 25, hdr};
    inspection.audioChannels = surround ? 6 : 2;
    inspection.source = std::move(file);
    co_return inspection;
}

Async<VideoSubtitle> FakePublishService::readSubtitle(std::filesystem::path file) {
    co_await sleep_(configuration_.latency);
    const std::filesystem::path base = file.stem();
    const std::string& marker = configuration_.failureMarker;
    if (!QuarloCore::SubtitleTrack::isSubtitleFile(file) ||
        (!marker.empty() && contains(QuarloCore::lowercased(base.string()), marker)))
        throw SimulatedError::notSubtitles(file.filename().string());
    std::string language = base.extension().string();
    if (!language.empty()) language.erase(0, 1);
    if (language.empty()) language = "en";
    co_return VideoSubtitle{std::move(file), std::move(language), 12};
}

Async<ResolvedFolder> FakePublishService::resolveFolder(std::string name, BucketAccess access) {
    co_await sleep_(configuration_.latency);
    if (!QuarloCore::Naming::isValidFolderName(name)) throw SimulatedError::invalidName(name);
    const std::string& path = access.site.folderPath;
    std::set<std::string> taken;
    {
        std::lock_guard lock(mutex_);
        taken = state_.publishedPrefixes;
    }
    for (const auto& takenName : configuration_.takenNames) taken.insert(folderPrefix(path, takenName));
    if (library_)
        library_->withState([&](const FakeLibraryService::State& library) {
            for (const auto& [folder, _] : library.folders) taken.insert(folderPrefix(path, folder));
        });
    // As the bucket's: the wanted name itself, then numbered ("episode-12", "episode-12-1").
    for (std::int64_t k = 0;; ++k) {
        std::string candidate = QuarloCore::Naming::numbered(name, k);
        std::string prefix = folderPrefix(path, candidate);
        if (!taken.contains(prefix)) co_return ResolvedFolder{name, std::move(candidate), std::move(prefix)};
    }
}

Async<PublishedVideo> FakePublishService::publish(PublishRequest request, std::function<void(PublishEvent)> events) {
    if (!events) events = [](PublishEvent) {};
    const Build* build = request.built ? std::any_cast<Build>(&request.built->contents()) : nullptr;
    const VideoInspection inspection = build ? build->inspection : co_await inspect(request.source);
    const ResolvedFolder folder =
        request.replacement ? ResolvedFolder{request.replacement->entry.folder, request.replacement->entry.folder,
                                             request.replacement->entry.prefix}
                            : co_await resolveFolder(request.name, request.access);
    events(PublishEvent::folder(folder));

    std::exception_ptr failure;
    try {
        co_return co_await buildAndUpload(request, inspection, folder, build ? build->poster : std::nullopt,
                                          build != nullptr, events);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await QuarloCore::uncancellable(waitQuietly(sleep_, configuration_.cleanupTime));
    std::rethrow_exception(failure);
}

Async<PublishedVideo> FakePublishService::buildAndUpload(const PublishRequest& request,
                                                         const VideoInspection& inspection,
                                                         const ResolvedFolder& folder,
                                                         std::optional<PosterImage> poster, bool isBuilt,
                                                         const Events& events) {
    if (!isBuilt) {
        {
            std::lock_guard lock(mutex_);
            ++state_.buildCount;
        }
        co_await simulateEncoding(inspection, request.expectedUploadRate, events);
        co_await simulatePackaging(inspection, events);
        std::optional<PosterImage> current;
        if (request.replacement && library_)
            current = library_->withState(
                [&](const FakeLibraryService::State& library) { return library.currentPoster(folder.name); });
        poster = co_await reviewPoster(inspection, std::move(current), request.posterReviewTimeLimit, events);
        events(PublishEvent::built(std::make_shared<BuiltVideo>(Build{inspection, poster})));
    }

    bool fails = hasMarker(inspection.source, configuration_.failureMarker);
    {
        std::lock_guard lock(mutex_);
        fails = fails || state_.failsUploads;
    }
    const Uploaded uploaded = co_await simulateUpload(inspection, fails, events);
    {
        std::lock_guard lock(mutex_);
        state_.publishedPrefixes.insert(folder.prefix);
    }
    writeIntoLibrary(request, inspection, folder, poster);

    const auto files = static_cast<std::int64_t>(inspection.rungs.size() + inspection.audioRenditions.size());
    co_return PublishedVideo{folder.prefix,
                             folder.prefix + "master.m3u8",
                             folder.prefix + "manifest.mpd",
                             2 * files + 3 + (poster ? 1 : 0),
                             uploaded.bytes,
                             uploaded.rate,
                             std::nullopt};
}

namespace {

JobProgress progressOf(JobProgress::Stage stage, double fraction, const VideoInspection& inspection) {
    JobProgress progress;
    progress.stage = stage;
    progress.stageFraction = fraction;
    progress.uploadTotalBytes = inspection.estimatedBytes;
    return progress;
}

} // namespace

Async<void> FakePublishService::simulateEncoding(const VideoInspection& inspection,
                                                 std::optional<double> expectedUploadRate, const Events& events) {
    const double step = configuration_.simulatedSecondsPerTick;
    const double total = inspection.duration / configuration_.encodeSpeed;
    std::optional<double> upload;
    if (expectedUploadRate) upload = static_cast<double>(inspection.estimatedBytes) / *expectedUploadRate;
    co_await QuarloCore::checkCancellation();
    for (double elapsed = 0;;) {
        co_await sleep_(configuration_.tick);
        const double e = elapsed + step;
        JobProgress progress = progressOf(JobProgress::Stage::encoding, cappedFraction(e, total), inspection);
        if (e >= 2) {
            progress.stageETA = std::max(total - e, 0.0);
            if (upload) progress.totalETA = *upload + *progress.stageETA + configuration_.packagingSeconds;
        }
        progress.encodeSpeed = configuration_.encodeSpeed;
        events(PublishEvent::progress(progress));
        if (e >= total) co_return;
        co_await QuarloCore::checkCancellation();
        elapsed = e;
    }
}

Async<void> FakePublishService::simulatePackaging(const VideoInspection& inspection, const Events& events) {
    const double step = configuration_.simulatedSecondsPerTick;
    const double total = configuration_.packagingSeconds;
    events(PublishEvent::progress(progressOf(JobProgress::Stage::packaging, cappedFraction(0, total), inspection)));
    co_await QuarloCore::checkCancellation();
    for (double elapsed = 0;;) {
        co_await sleep_(configuration_.tick);
        const double e = elapsed + step;
        if (e >= total) co_return;
        elapsed = e;
        events(PublishEvent::progress(progressOf(JobProgress::Stage::packaging, cappedFraction(e, total), inspection)));
        co_await QuarloCore::checkCancellation();
    }
}

Async<std::optional<PosterImage>> FakePublishService::reviewPoster(const VideoInspection& inspection,
                                                                   std::optional<PosterImage> current,
                                                                   ContinuousClock::duration timeLimit,
                                                                   const Events& events) {
    events(PublishEvent::progress(progressOf(JobProgress::Stage::reviewingPoster, 0, inspection)));
    auto source = std::make_shared<FakePosterSource>(inspection.source.filename().string(), inspection.duration,
                                                     configuration_.frameLatency, sleep_);
    std::vector<double> times = FakePosterSource::sampleTimes(inspection.duration);
    std::optional<PosterSelection> selection;
    std::optional<PosterDecision> fallback;
    if (current) fallback = PosterDecision::poster(*current);
    if (hasMarker(inspection.source, configuration_.posterFailureMarker)) {
        selection = PosterSelection::failed(SimulatedError::noPosterFrame().description());
        if (!fallback) fallback = PosterDecision::noPoster();
    } else {
        PosterImage frame = co_await source->frame(times[6]);
        if (!fallback) fallback = PosterDecision::poster(frame);
        selection = PosterSelection::selected(std::move(frame));
    }
    auto reply = PosterReviewReply::make(std::move(*fallback), timeLimit);
    events(PublishEvent::reviewPoster(PosterReviewRequest{
        std::move(*selection), VideoFrames{source, inspection.duration, std::move(times)}, std::move(current), reply}));
    const PosterDecision decision = co_await reply->decision();
    if (const auto* chosen = std::get_if<PosterDecision::Poster>(&decision.value)) co_return chosen->image;
    co_return std::nullopt;
}

Async<FakePublishService::Uploaded> FakePublishService::simulateUpload(const VideoInspection& inspection, bool fails,
                                                                       const Events& events) {
    const double step = configuration_.simulatedSecondsPerTick;
    const double total = static_cast<double>(inspection.estimatedBytes) * 0.97;
    co_await QuarloCore::checkCancellation();
    for (double uploaded = 0, elapsed = 0;;) {
        co_await sleep_(configuration_.tick);
        UploadLimit limit = UploadLimit::unlimited();
        {
            std::lock_guard lock(mutex_);
            limit = state_.uploadLimit;
        }
        const double limitRate = limit.megabits() ? static_cast<double>(*limit.megabits()) * 1'000'000 * 0.125
                                                  : std::numeric_limits<double>::infinity();
        const double rate = std::min(limitRate, configuration_.networkRate);
        const double u = std::min(uploaded + step * rate, total);
        if (fails && u >= total * 0.5) {
            events(PublishEvent::uploadLog(simulatedUploadLog()));
            throw SimulatedError::uploadFailed();
        }
        const double e = elapsed + step;
        JobProgress progress = progressOf(JobProgress::Stage::uploading, total > 0 ? u / total : 1, inspection);
        if (e >= 2) {
            progress.stageETA = progress.totalETA = (total - u) / rate;
            progress.uploadRate = rate;
        }
        progress.uploadedBytes = static_cast<std::uint64_t>(u);
        progress.uploadTotalBytes = static_cast<std::uint64_t>(total);
        events(PublishEvent::progress(progress));
        if (u >= total)
            co_return Uploaded{static_cast<std::uint64_t>(total), e >= 2 ? std::optional(total / e) : std::nullopt};
        co_await QuarloCore::checkCancellation();
        uploaded = u;
        elapsed = e;
    }
}

void FakePublishService::writeIntoLibrary(const PublishRequest& request, const VideoInspection& inspection,
                                          const ResolvedFolder& folder, const std::optional<PosterImage>& poster) {
    if (!library_) return;
    const auto now = std::chrono::system_clock::now();
    std::optional<PosterInfo> posterInfo;
    std::map<std::string, Bytes> posterFiles;
    if (poster) {
        posterInfo = PosterInfo{poster->name, poster->width, poster->height};
        posterFiles[poster->name] = poster->jpeg;
    }
    const VideoAudio audio =
        inspection.audioRenditions.empty() ? VideoAudio::noTrack() : VideoAudio::track(request.audioLoudness);
    library_->withState([&](FakeLibraryService::State& library) {
        if (!request.replacement) {
            VideoRecord record{request.details, posterInfo, inspection.duration, now, now, std::nullopt, audio};
            library.folders[folder.name] = FakeLibraryService::Folder{
                folder.name, LibraryEntry::MetadataFile::valid(std::move(record)), true, std::move(posterFiles), {}};
            return;
        }
        const auto stored = library.folders.find(folder.name);
        if (stored == library.folders.end()) return;
        std::vector<LibrarySubtitle> subtitles = request.replacement->keptSubtitles;
        for (const auto& subtitle : request.subtitles)
            subtitles.push_back(FakeLibraryService::subtitleTrack(subtitle.language));
        FakeLibraryService::Folder& replaced = stored->second;
        const VideoRecord* valid = replaced.metadataFile.record();
        VideoRecord record = valid ? *valid : FakeLibraryService::newRecord(replaced.name, now);
        record.poster = posterInfo;
        record.duration = inspection.duration;
        record.audio = audio;
        record.updated = now;
        replaced.metadataFile = LibraryEntry::MetadataFile::valid(std::move(record));
        replaced.posterFiles = std::move(posterFiles);
        replaced.subtitles = std::move(subtitles);
    });
}

} // namespace Quarlo
