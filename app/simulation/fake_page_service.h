// The page design of a site without a bucket: the settings as a value in memory, a wait before
// each operation, the rules of the page files, and simulated storage and font failures.
#pragma once

#include "services/page_service.h"
#include "simulation/simulated_clock.h"
#include "simulation/simulated_error.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace Quarlo {

class FakePageService final : public PageService {
public:
    struct Configuration {
        QuarloCore::ContinuousClock::duration latency = std::chrono::milliseconds(400);
    };

    struct State {
        PageSettings settings;
        std::optional<std::string> customHTML; // of the imported custom template
        std::optional<boost::urls::url> latestPage;
        bool failsWrites = false;
        bool failsPlayerWrites = false;
        bool failsFontReads = false;
        std::int64_t writes = 0;
        std::int64_t playerResets = 0;
        std::optional<UploadTuning> saveUploadTuning; // of the last save that passed the write check
    };

    enum class SimulatedErrorCase { writeFailed, noCustomTemplate, incompleteTemplate, invalidStylesheet, fontFailed };
    class SimulatedError : public SimulatedFailure<SimulatedErrorCase> {
    public:
        using Case = SimulatedErrorCase;
        explicit SimulatedError(Case value);
    };

    // The families every simulated stylesheet offers.
    static const std::vector<std::string>& stylesheetFamilies();
    // The HTML of a built-in template (not `custom`).
    static std::string builtInTemplate(PageTemplateChoice choice);

    explicit FakePageService(Configuration configuration);
    FakePageService(Configuration configuration, State state, SimulatedSleep sleep = continuousSleep());

    Async<PageSettings> readPageSettings(BucketAccess access) override;
    Async<std::string> exportTemplate(PageTemplateChoice choice, BucketAccess access) override;
    Async<std::shared_ptr<PreparedFont>> prepareFont(PageFontSource source) override;
    Async<std::vector<PageStylesheet>> readStylesheet(std::string text) override;
    Async<PageSavedSite> savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess access) override;
    Async<PlayerOptions> savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access) override;
    Async<void> resetPlayerFile(BucketAccess access) override;
    Async<std::optional<boost::urls::url>> latestPage(BucketAccess access) override;

    // The controls of the simulation.
    State state() const;

private:
    const Configuration configuration_;
    const SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
