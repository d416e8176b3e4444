// A library service that passes every call to another one and records the names of the calls
// that read or change a single video, in the order made.
#pragma once

#include "library_model_fixture.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quarlo::Testing {

class RecordingLibraryService final : public LibraryService {
public:
    explicit RecordingLibraryService(std::shared_ptr<LibraryService> inner) : inner_(std::move(inner)) {}

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    Async<std::vector<LibraryEntry>> readLibrary(BucketAccess access,
                                                 std::function<void(LibraryReadProgress)> progress) override {
        return inner_->readLibrary(std::move(access), std::move(progress));
    }
    Async<std::optional<std::vector<LibraryEntry>>> cachedLibrary(BucketAccess access) override {
        return inner_->cachedLibrary(std::move(access));
    }
    void clearCache() override { inner_->clearCache(); }
    Async<std::optional<Bytes>> posterThumbnail(LibraryEntry entry, std::int64_t size, BucketAccess access) override {
        return inner_->posterThumbnail(std::move(entry), size, std::move(access));
    }
    Async<LibraryEntry> readEntry(LibraryEntry entry, BucketAccess access) override {
        record("readEntry " + entry.folder);
        return inner_->readEntry(std::move(entry), std::move(access));
    }
    Async<LibraryEntry> updateVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override {
        record("updateVideo " + entry.folder + (poster ? " with poster" : ""));
        return inner_->updateVideo(std::move(entry), std::move(details), std::move(poster), std::move(access));
    }
    Async<LibraryEntry> setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                          BucketAccess access) override {
        record("setPosterFromFile " + entry.folder);
        return inner_->setPosterFromFile(std::move(entry), std::move(image), std::move(access));
    }
    Async<VideoFrames> posterFrames(LibraryEntry entry, BucketAccess access) override {
        return inner_->posterFrames(std::move(entry), std::move(access));
    }
    Async<PosterImage> posterFromImage(std::filesystem::path file) override {
        return inner_->posterFromImage(std::move(file));
    }
    Async<MovedVideo> moveToNewLink(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override {
        record("moveToNewLink " + entry.folder);
        return inner_->moveToNewLink(std::move(entry), std::move(details), std::move(poster), std::move(access));
    }
    Async<std::vector<LibrarySubtitle>> readSubtitles(LibraryEntry entry, BucketAccess access) override {
        return inner_->readSubtitles(std::move(entry), std::move(access));
    }
    Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
    changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access) override {
        record("changeSubtitles " + entry.folder);
        return inner_->changeSubtitles(std::move(change), std::move(entry), std::move(access));
    }
    Async<void> deleteVideo(LibraryEntry entry, BucketAccess access) override {
        record("deleteVideo " + entry.folder);
        return inner_->deleteVideo(std::move(entry), std::move(access));
    }
    Async<void> purgeFolder(std::string prefix, BucketAccess access, std::optional<SetupToken> token) override {
        return inner_->purgeFolder(std::move(prefix), std::move(access), std::move(token));
    }
    Async<void> purgePoster(LibraryEntry entry, BucketAccess access, std::optional<SetupToken> token) override {
        return inner_->purgePoster(std::move(entry), std::move(access), std::move(token));
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    const std::shared_ptr<LibraryService> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A library model whose service records the calls, with helpers for its operations.
class LibraryOperationsTest : public LibraryModelTest {
protected:
    void make() {
        service = std::make_shared<FakeLibraryService>(configuration, state, waits.sleep());
        recorder = std::make_shared<RecordingLibraryService>(service);
        model = std::make_unique<LibraryModel>(
            recorder, tokens,
            [this] {
                ++accessReads;
                if (accessError) std::rethrow_exception(accessError);
                return access;
            },
            [this] { ++videosChanged; });
    }
    // Makes the model and shows the list.
    void makeShown() {
        make();
        refreshAndWait();
    }
    LibraryEntry listed(const std::string& folder) const {
        for (const auto& entry : model->listing()->entries)
            if (entry.folder == folder) return entry;
        throw std::runtime_error("not listed: " + folder);
    }
    // Loads the thumbnail of a listed video.
    void showThumbnailOf(const std::string& folder) {
        bool loaded = false;
        model->thumbnail(listed(folder), [&](auto image) { loaded = image.has_value(); });
        ASSERT_TRUE(processUntil([&] { return loaded; }));
    }
    // Runs an operation that takes a `done` callback and processes events until it was called.
    template <class F>
    void runAndWait(F operation) {
        bool ended = false;
        operation([&] { ended = true; });
        ASSERT_TRUE(processUntil([&] { return ended; }));
    }
    // Each value of `changes` as observers saw it.
    void recordChanges() {
        QObject::connect(model.get(), &LibraryModel::changesChanged,
                         [this] { seenChanges.push_back(model->changes()); });
    }
    std::vector<std::string> purgedFolders() const {
        std::vector<std::string> prefixes;
        for (const auto& purge : service->state().purges) prefixes.push_back(purge.folderPrefix);
        return prefixes;
    }
    std::string problemTitle() const { return model->problem() ? model->problem()->title : ""; }
    std::string problemMessage() const { return model->problem() ? model->problem()->message : ""; }

    std::shared_ptr<RecordingLibraryService> recorder;
    std::vector<std::map<std::string, LibraryModel::Change>> seenChanges;
};

} // namespace Quarlo::Testing
