#include "simulation/fake_viewer_service.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;
using QuarloCore::runBlocking;
using QuarloTest::errorOf;
using QuarloTest::RecordingSleep;
using QuarloTest::siteAccess;
using Error = FakeViewerService::SimulatedError;

namespace {

const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));
const FakeViewerService::Configuration configuration{.latency = 250ms, .now = now};

ViewerEntry passkeyViewer() {
    return ViewerEntry{"viewer-p", "Pat", now - 48h, ViewerEntry::Passkey{now - 24h}, "pledge-p"};
}

} // namespace

TEST(FakeViewerService, InvitesRenewsAndRemoves) {
    RecordingSleep clock;
    FakeViewerService service(configuration, {}, clock.sleep());
    const auto access = siteAccess();

    const ViewerLink ada = runBlocking(service.inviteViewer("  Ada \n", access));
    const ViewerEntry expected{"viewer-1", "Ada", now, ViewerEntry::Invited{now + 7 * 24h}, "pledge-1"};
    EXPECT_EQ(ada.viewer, expected);
    EXPECT_EQ(ada.url.buffer(), "https://www.example.com/_invite/viewer-1.pledge-1");
    EXPECT_EQ(service.state().viewers, std::vector<ViewerEntry>{expected});
    EXPECT_EQ(service.state().nextNumber, 2);

    const ViewerLink bob = runBlocking(service.inviteViewer("Bob", access));
    EXPECT_EQ(bob.viewer.id, "viewer-2");
    EXPECT_EQ(bob.viewer.added, now) << "dates come from the configuration, not the real clock";

    const ViewerLink renewed = runBlocking(service.renewLink(ada.viewer, access));
    EXPECT_EQ(renewed.viewer, (ViewerEntry{"viewer-1", "Ada", now, ViewerEntry::Invited{now + 7 * 24h}, "pledge-3"}));
    EXPECT_EQ(renewed.url.buffer(), "https://www.example.com/_invite/viewer-1.pledge-3");
    EXPECT_EQ(service.state().nextNumber, 4);
    EXPECT_EQ(runBlocking(service.listViewers(access)), (std::vector<ViewerEntry>{renewed.viewer, bob.viewer}))
        << "a renewal keeps the viewer's place";

    // The copy read before the renewal is out of date.
    EXPECT_EQ(errorOf<ViewerServiceError>(service.renewLink(ada.viewer, access)),
              ViewerServiceError::changedElsewhere());

    runBlocking(service.removeViewer(renewed.viewer, access));
    runBlocking(service.removeViewer(renewed.viewer, access)); // no longer there: no error
    EXPECT_EQ(runBlocking(service.listViewers(access)), std::vector<ViewerEntry>{bob.viewer});
    EXPECT_EQ(errorOf<ViewerServiceError>(service.renewLink(renewed.viewer, access)),
              ViewerServiceError::changedElsewhere());
    EXPECT_EQ(runBlocking(service.inviteViewer("Cy", access)).viewer.id, "viewer-4") << "numbers are never reused";

    for (const auto wait : clock.sleeps()) EXPECT_EQ(wait, 250ms);
    EXPECT_EQ(clock.count(), 10u);
}

TEST(FakeViewerService, RenewalTurnsAPasskeyBackIntoAnInvitationAndRefusesUnreadableViewers) {
    RecordingSleep clock;
    ViewerEntry unreadable{"viewer-u", "?", std::nullopt, ViewerEntry::Unreadable{}, "pledge-u"};
    FakeViewerService service(configuration, {{passkeyViewer(), unreadable}, 7, false}, clock.sleep());
    const auto access = siteAccess();

    const ViewerLink renewed = runBlocking(service.renewLink(passkeyViewer(), access));
    EXPECT_EQ(renewed.viewer.state, ViewerEntry::State(ViewerEntry::Invited{now + 604'800s}));
    EXPECT_EQ(renewed.viewer.added, passkeyViewer().added);
    EXPECT_EQ(renewed.viewer.revision, "pledge-7");

    const auto error = errorOf<ViewerServiceError>(service.renewLink(unreadable, access));
    EXPECT_EQ(error, ViewerServiceError::unreadable());
    EXPECT_EQ(error.description(), "A newer version of Quarlo made this viewer. Update Quarlo to change it.");
    EXPECT_EQ(service.state().viewers.at(1), unreadable);
    EXPECT_EQ(service.state().nextNumber, 8);
}

TEST(FakeViewerService, RefusalsChangeNothing) {
    RecordingSleep clock;
    FakeViewerService service(configuration, {{passkeyViewer()}, 1, false}, clock.sleep());
    const auto access = siteAccess();
    for (const std::string blank : {"", "  \n\t"}) {
        const auto error = errorOf<Error>(service.inviteViewer(blank, access));
        EXPECT_EQ(error.value(), Error::Case::blankName);
        EXPECT_EQ(error.description(), "A viewer needs a name.");
    }
    EXPECT_EQ(service.state().nextNumber, 1);
    EXPECT_EQ(service.state().viewers, std::vector<ViewerEntry>{passkeyViewer()});

    FakeViewerService failing(configuration, {{passkeyViewer()}, 1, true}, clock.sleep());
    const auto before = clock.count();
    const auto storage = [](const Error& error) {
        EXPECT_EQ(error.value(), Error::Case::storageFailed);
        EXPECT_EQ(error.description(), "Storage refused the request. This failure is simulated.");
    };
    storage(errorOf<Error>(failing.listViewers(access)));
    storage(errorOf<Error>(failing.inviteViewer("", access))); // the switch comes before the name
    storage(errorOf<Error>(failing.renewLink(passkeyViewer(), access)));
    storage(errorOf<Error>(failing.removeViewer(passkeyViewer(), access)));
    EXPECT_EQ(clock.count(), before + 4) << "each fails after its wait";
    EXPECT_EQ(failing.state().viewers, std::vector<ViewerEntry>{passkeyViewer()});
    EXPECT_EQ(failing.state().nextNumber, 1);
}

TEST(FakeViewerService, ACancelledInvitationAddsNoViewer) {
    RecordingSleep clock;
    clock.onSleep(QuarloTest::blockAt(1));
    FakeViewerService service(configuration, {}, clock.sleep());
    QuarloTest::Started<ViewerLink> invite(service.inviteViewer("Ada", siteAccess()));
    clock.waitForCount(1);
    invite.task.cancel();
    EXPECT_TRUE(invite.outcome().cancelled());
    EXPECT_TRUE(service.state().viewers.empty());
    EXPECT_EQ(service.state().nextNumber, 1);
}
