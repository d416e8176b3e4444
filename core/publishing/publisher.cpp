#include "publishing/publisher.h"

#include "platform/unicode.h"

#include <cerrno>
#include <unistd.h>

namespace QuarloCore {

Library PublisherSettings::library() const {
    Library library(destination, uploadOptions, libraryCache);
    library.pendingSwitches = pendingSwitches;
    return library;
}

Publisher::Publisher(PublisherSettings settings) : settings_(std::move(settings)) {}

Async<std::shared_ptr<BuiltFolder>> Publisher::prepare(Inspection inspection, VideoDetails details,
                                                       AudioLoudness loudness, std::vector<SubtitleTrack> subtitles,
                                                       std::optional<PosterReview> posterReview,
                                                       std::optional<Timestamp> created,
                                                       PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    const WorkDirectory work = WorkDirectory::create(inspection.suggestedName, settings_.workRoot);
    const auto intermediate = work.url / "intermediate";
    const auto publish = work.url / "publish";
    std::exception_ptr failure;
    Built built;
    try {
        built = co_await build(std::move(inspection), std::move(details), loudness, std::move(subtitles), intermediate,
                               publish, std::move(posterReview), created, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        work.remove();
        std::rethrow_exception(failure);
    }
    WorkDirectory{intermediate}.remove();
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        work.remove();
        throw CancellationError();
    }
    std::uint64_t byteCount = 0;
    try {
        for (const auto& name : built.fileNames()) byteCount += fileSize(publish / name);
    } catch (...) {
        work.remove();
        throw;
    }
    co_return std::make_shared<BuiltFolder>(std::move(built), publish, byteCount, work);
}

Async<Published> Publisher::publish(Inspection inspection, std::string folderName, VideoDetails details,
                                    AudioLoudness loudness, std::vector<SubtitleTrack> subtitles,
                                    std::optional<PosterReview> posterReview, PublishProgressHandler onProgress) const {
    std::shared_ptr<BuiltFolder> folder =
        co_await prepare(std::move(inspection), std::move(details), loudness, std::move(subtitles),
                         std::move(posterReview), std::nullopt, onProgress);
    auto journal = std::make_shared<UploadJournal>();
    std::exception_ptr failure;
    Published published;
    try {
        published = co_await upload(folder, std::move(folderName), journal, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    folder->removeWork();
    folder.reset();
    if (failure) std::rethrow_exception(failure);
    co_return published;
}

Async<Published> Publisher::publish(Inspection inspection, std::string folderName,
                                    PublishProgressHandler onProgress) const {
    VideoDetails details(trimWhitespaceAndNewlines(inspection.suggestedTitle), std::nullopt, std::nullopt,
                         VideoVisibility::public_);
    std::vector<SubtitleTrack> subtitles;
    std::optional<PosterReview> noReview;
    co_return co_await publish(std::move(inspection), std::move(folderName), std::move(details),
                               AudioLoudness::broadcast, std::move(subtitles), std::move(noReview), onProgress);
}

std::vector<UploadFile> makeUploadFiles(const std::vector<std::string>& names, const std::filesystem::path& directory,
                                        const std::string& keyPrefix) {
    std::vector<UploadFile> files;
    files.reserve(names.size());
    for (const auto& name : names)
        files.push_back(UploadFile{directory / name, keyPrefix + name, ObjectHeaders::forMediaFile(name)});
    return files;
}

void logToStandardError(std::string_view text) {
    std::string line = "quarlo: ";
    line.append(text);
    line.push_back('\n');
    // One write per line, so that lines of several tasks do not interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace QuarloCore
