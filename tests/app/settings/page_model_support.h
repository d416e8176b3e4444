// What the page model's tests share: the simulated page service behind a wrapper that counts
// its calls and fails the ones it is told to, with waits that can be held, and a model on it.
#pragma once

#include "settings/page_model.h"
#include "simulation/fake_page_service.h"
#include "support/app/event_loop.h"

// The held waits of the library tests serve here too.
#include "app/library/library_model_fixture.h"
#include "app/simulation/simulation_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Quarlo::Testing {

// The simulated service, counting the calls of each operation; a call that the test scripted
// a failure for ends with it after the simulated one has run.
class CountingPageService final : public PageService {
public:
    explicit CountingPageService(std::shared_ptr<FakePageService> fake) : fake_(std::move(fake)) {}

    // The n-th call (from 1) of `operation` fails with `error`.
    void failCall(const std::string& operation, int number, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failures_[{operation, number}] = std::move(error);
    }
    int calls(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        const auto found = calls_.find(operation);
        return found == calls_.end() ? 0 : found->second;
    }

    Async<PageSettings> readPageSettings(BucketAccess access) override {
        return counted("readPageSettings", fake_->readPageSettings(std::move(access)));
    }
    Async<std::string> exportTemplate(PageTemplateChoice choice, BucketAccess access) override {
        return counted("exportTemplate", fake_->exportTemplate(choice, std::move(access)));
    }
    Async<std::shared_ptr<PreparedFont>> prepareFont(PageFontSource source) override {
        return counted("prepareFont", fake_->prepareFont(std::move(source)));
    }
    Async<std::vector<PageStylesheet>> readStylesheet(std::string text) override {
        return counted("readStylesheet", fake_->readStylesheet(std::move(text)));
    }
    Async<PageSavedSite> savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess access) override {
        return counted("savePage", fake_->savePage(std::move(changes), tuning, std::move(access)));
    }
    Async<PlayerOptions> savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access) override {
        return counted("savePlayerOptions",
                       fake_->savePlayerOptions(std::move(read), std::move(options), std::move(access)));
    }
    Async<void> resetPlayerFile(BucketAccess access) override {
        return counted("resetPlayerFile", fake_->resetPlayerFile(std::move(access)));
    }
    Async<std::optional<boost::urls::url>> latestPage(BucketAccess access) override {
        return counted("latestPage", fake_->latestPage(std::move(access)));
    }

private:
    std::exception_ptr nextCall(const std::string& operation) {
        std::lock_guard lock(mutex_);
        const int number = ++calls_[operation];
        const auto found = failures_.find({operation, number});
        return found == failures_.end() ? nullptr : found->second;
    }
    template <class T>
    Async<T> counted(std::string operation, Async<T> op) {
        const auto failure = nextCall(operation);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            if (failure) std::rethrow_exception(failure);
        } else {
            T value = co_await std::move(op);
            if (failure) std::rethrow_exception(failure);
            co_return value;
        }
    }

    std::shared_ptr<FakePageService> fake_;
    mutable std::mutex mutex_;
    std::map<std::string, int> calls_;
    std::map<std::pair<std::string, int>, std::exception_ptr> failures_;
};

// Hands out a callback and runs the event loop until it was called.
class Completion {
public:
    std::function<void()> callback() const {
        return [flag = flag_] { *flag = true; };
    }
    bool wait() const {
        return processUntil([flag = flag_] { return *flag; });
    }
    bool called() const { return *flag_; }

private:
    std::shared_ptr<bool> flag_ = std::make_shared<bool>(false);
};

// An answer that arrives later, through the event loop.
template <class T>
class Answer {
public:
    std::function<void(T)> callback() const {
        return [shared = shared_](T value) { *shared = std::move(value); };
    }
    // Runs the event loop until it arrived.
    T wait() const {
        EXPECT_TRUE(processUntil([shared = shared_] { return shared->has_value(); }));
        return shared_->value_or(T{});
    }
    bool arrived() const { return shared_->has_value(); }

private:
    std::shared_ptr<std::optional<T>> shared_ = std::make_shared<std::optional<T>>();
};

template <class E>
std::exception_ptr errorPointer(E error) {
    return std::make_exception_ptr(std::move(error));
}

// A page model on the counting service, with an access that fails while told to and the
// known videos that the test sets.
class PageModelFixture : public ::testing::Test {
protected:
    static constexpr UploadTuning tuning{ParallelUploads::two, UploadPartSize::mib8};
    static std::chrono::system_clock::time_point visitTime() {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'767'225'600'123));
    }

    HeldWaits clock;
    std::shared_ptr<FakePageService> fake;
    std::shared_ptr<CountingPageService> service;
    std::exception_ptr accessFailure;
    std::optional<std::vector<LibraryEntry>> knownVideos;
    int knownVideoAsks = 0;
    std::unique_ptr<PageModel> model;

    void make(FakePageService::State state) {
        fake = std::make_shared<FakePageService>(FakePageService::Configuration{}, std::move(state), clock.sleep());
        service = std::make_shared<CountingPageService>(fake);
        model = std::make_unique<PageModel>(
            service,
            [this] {
                if (accessFailure) std::rethrow_exception(accessFailure);
                return QuarloTest::siteAccess();
            },
            [] { return tuning; },
            [this](BucketAccess) {
                ++knownVideoAsks;
                return [](std::optional<std::vector<LibraryEntry>> known)
                           -> Async<std::optional<std::vector<LibraryEntry>>> { co_return known; }(knownVideos);
            },
            [] { return visitTime(); });
    }
    void load() {
        Completion done;
        model->load(done.callback());
        ASSERT_TRUE(done.wait());
    }
    std::string problemTitle() const { return model->problem() ? model->problem()->title : std::string("(none)"); }
};

} // namespace Quarlo::Testing
