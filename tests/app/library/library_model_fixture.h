// A library model on the simulated library service: videos and accesses to make, waits of the
// service that a test holds and opens one by one, and a controllable bucket access.
#pragma once

#include "library/library_model.h"
#include "simulation/fake_library_service.h"
#include "simulation/placeholder_poster.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quarlo::Testing {

using namespace std::chrono_literals;

// The waits of the simulated service, counted from 1; while holding, each waits until the test
// opens it (cancellably), else each returns at once.
class HeldWaits {
public:
    // The wait is a free coroutine holding its own share of the state: a service destroyed
    // while a wait is suspended must not take the state with it.
    SimulatedSleep sleep() const {
        return [shared = shared_](QuarloCore::ContinuousClock::duration) { return wait(shared); };
    }
    void hold() {
        with([](Shared& s) { s.holding = true; });
    }
    // Opens every wait, now and later.
    void release() {
        with([](Shared& s) { s.holding = false; });
    }
    void open(std::size_t number) {
        with([number](Shared& s) { s.opened.insert(number); });
    }
    std::size_t count() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->count;
    }
    // The waits begun and not ended yet (opened or cancelled).
    std::size_t pending() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->pending;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::size_t count = 0;
        std::size_t pending = 0;
        bool holding = false;
        std::set<std::size_t> opened;
    };
    static Async<void> wait(std::shared_ptr<Shared> shared) {
        std::size_t number = 0;
        {
            std::lock_guard lock(shared->mutex);
            number = ++shared->count;
            ++shared->pending;
        }
        struct Ended {
            Shared& shared;
            ~Ended() {
                std::lock_guard lock(shared.mutex);
                --shared.pending;
            }
        } ended{*shared};
        for (;;) {
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->holding || shared->opened.contains(number)) break;
            }
            co_await QuarloCore::sleep(1ms);
        }
    }
    template <class F>
    void with(F f) {
        std::lock_guard lock(shared_->mutex);
        f(*shared_);
    }
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

inline const auto recordDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

inline VideoRecord videoRecord(const std::string& title, std::optional<PosterInfo> poster = std::nullopt) {
    return VideoRecord{VideoDetails::make(title, std::nullopt, std::nullopt, Visibility::public_),
                       std::move(poster),
                       30.0,
                       recordDate,
                       recordDate,
                       std::nullopt,
                       std::nullopt};
}

// A complete video titled after its folder, with a poster file of that name when one is given.
inline FakeLibraryService::Folder videoFolder(const std::string& name, std::optional<std::string> poster = {}) {
    std::optional<PosterInfo> info;
    if (poster) info = PosterInfo{*poster, placeholderWidth, placeholderHeight};
    FakeLibraryService::Folder folder{
        name, LibraryEntry::MetadataFile::valid(videoRecord("Video " + name, info)), true, {}, {}};
    if (poster) folder.posterFiles[*poster] = placeholderPosterJPEG(0.4);
    return folder;
}

inline BucketAccess bucketAccess(const std::string& secret = "secret", const std::string& pagePath = "") {
    SiteSettings site{.folderPath = "videos",
                      .mediaHost = *Hostname::parse("media.example.com"),
                      .pageHost = *Hostname::parse("www.example.com"),
                      .pagePath = pagePath};
    return BucketAccess{std::move(site), R2Credentials{"token-id", "key-id", secret, std::nullopt}};
}

inline std::vector<std::string> folderNames(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.folder);
    return names;
}

class LibraryModelTest : public ::testing::Test {
protected:
    // Makes the service and the model; call once, after setting up `state` and `configuration`.
    void make() {
        service = std::make_shared<FakeLibraryService>(configuration, state, waits.sleep());
        model = std::make_unique<LibraryModel>(
            service, tokens,
            [this] {
                ++accessReads;
                if (accessError) std::rethrow_exception(accessError);
                return access;
            },
            [this] { ++videosChanged; });
    }

    std::vector<std::string> shownFolders() const {
        return model->listing() ? folderNames(model->listing()->entries) : std::vector<std::string>{};
    }
    // Refreshes and processes events until that refresh ended.
    void refreshAndWait() {
        bool ended = false;
        model->refresh([&] { ended = true; });
        ASSERT_TRUE(processUntil([&] { return ended; }));
    }
    // Opens the n-th wait of the service once it has begun.
    void openWait(std::size_t number) {
        ASSERT_TRUE(processUntil([&] { return waits.count() >= number; }));
        waits.open(number);
    }
    LibraryEntry entryOf(const std::string& folder) const {
        return FakeLibraryService::entry(service->withState([&](auto& s) { return s.folders.at(folder); }), access);
    }

    FakeLibraryService::Configuration configuration{.latency = 10ms, .failureMarker = "broken"};
    FakeLibraryService::State state;
    HeldWaits waits;
    std::shared_ptr<InMemorySetupTokenStore> tokens = std::make_shared<InMemorySetupTokenStore>();
    BucketAccess access = bucketAccess();
    std::exception_ptr accessError;
    int accessReads = 0;
    int videosChanged = 0;
    std::shared_ptr<FakeLibraryService> service;
    std::unique_ptr<LibraryModel> model;
};

} // namespace Quarlo::Testing
