// The publish flow against the simulated publish service, which paces its events as the live
// one sends them.
#include "simulation/fake_publish_service.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"
#include "workspace/site_workspace.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

class SimulatedPublishFlow : public ::testing::Test, protected WorkspaceFixture {
protected:
    SimulatedPublishFlow() {
        macSettings.defaultUploadLimit = UploadLimit::unlimited();
        posterReviewTimeLimit = 20ms;
    }
};

TEST_F(SimulatedPublishFlow, PublishesThroughThePosterReviewsFallbackAndRetriesAFailedUploadWithoutBuilding) {
    auto simulated = std::make_shared<FakePublishService>(quickPublishing(20));
    SiteServices services;
    services.publish = simulated;
    services.credentials = credentialStore;
    services.setupToken = setupTokens;
    QuarloTest::fillWithSimulation(services);
    SiteWorkspace::Host callbacks{.macSettings = [this] { return macSettings; }};
    SiteWorkspace site(local, services, nullptr, callbacks, 10ms, posterReviewTimeLimit);

    simulated->setFailsUploads(true);
    ASSERT_TRUE(site.flow()->open({"/media/Harbour Walk.mov"}));
    ASSERT_TRUE(processUntil([&] {
        const auto* confirm = site.flow()->screen().as<ConfirmState>();
        return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
    }));
    site.flow()->publish();
    // Nobody answers the review: its time limit runs out and the job goes on to the upload.
    bool sawReview = false;
    QObject::connect(site.flow(), &PublishFlow::screenChanged,
                     [&] { sawReview = sawReview || site.flow()->screen().is<PosterReviewState>(); });
    ASSERT_TRUE(processUntil(
        [&] { return site.flow()->screen().is<Failure>() || site.flow()->screen().is<PublishedState>(); }));
    EXPECT_TRUE(sawReview);
    const auto* failure = site.flow()->screen().as<Failure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title, "Publishing Failed");
    EXPECT_EQ(failure->uploadLog, FakePublishService::simulatedUploadLog());
    ASSERT_TRUE(failure->retry);
    EXPECT_NE(failure->retry->built, nullptr);
    EXPECT_EQ(simulated->state().buildCount, 1);

    simulated->setFailsUploads(false);
    sawReview = false;
    site.flow()->retryPublishing();
    ASSERT_TRUE(processUntil(
        [&] { return site.flow()->screen().is<Failure>() || site.flow()->screen().is<PublishedState>(); }));
    EXPECT_FALSE(sawReview) << "a retry reviews no poster";
    const auto* published = site.flow()->screen().as<PublishedState>();
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->links.page.buffer(), "https://watch.example.com/harbour-walk");
    EXPECT_EQ(simulated->state().buildCount, 1) << "the retry uploads the built video";
}

} // namespace
