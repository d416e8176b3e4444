#include "app/simulation/simulation_support.h"
#include "foundation/error_description.h"
#include "settings/viewers_model.h"
#include "simulation/fake_viewer_service.h"
#include "support/app/event_loop.h"
#include "support/app/stepped_clock.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;
using QuarloTest::SteppedClock;
using Load = ViewersModel::Load;

namespace {

const auto present = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 9h;

ViewerEntry viewer(std::string id, std::string name, std::optional<std::chrono::system_clock::time_point> added,
                   std::string revision = "r1") {
    return {std::move(id), std::move(name), added, ViewerEntry::Passkey{present - 24h}, std::move(revision)};
}

std::vector<std::string> ids(const std::vector<ViewerEntry>& viewers) {
    std::vector<std::string> result;
    for (const auto& entry : viewers) result.push_back(entry.id);
    return result;
}

const std::string storageFailure = "Storage refused the request. This failure is simulated.";

// A viewers model on the simulated service, whose every operation first waits: at once, or on
// a hand-moved clock until the test ends the wait.
struct Viewers {
    explicit Viewers(std::vector<ViewerEntry> stored, bool held = false, bool fails = false)
        : service(std::make_shared<FakeViewerService>(
              FakeViewerService::Configuration{.latency = 1s, .now = present},
              FakeViewerService::State{.viewers = std::move(stored), .fails = fails},
              held ? clock.clock().sleep : [](QuarloCore::ContinuousClock::duration) -> Async<void> { co_return; })) {}

    SteppedClock clock;
    std::shared_ptr<FakeViewerService> service;
    std::function<BucketAccess()> access = [] { return QuarloTest::siteAccess(); };
    ViewersModel model{service, [] { return present; }, [this] { return access(); }};

    bool readsToTheEnd() {
        bool ended = false;
        model.read([&] { ended = true; });
        return processUntil([&] { return ended; });
    }
    // Until the n-th operation waits for the service.
    bool waitsForService(std::size_t n) {
        return processUntil([&] { return clock.sleeps().size() == n && clock.waiting() == 1; });
    }
    bool idle() {
        return processUntil([&] { return model.changing().empty(); });
    }
};

} // namespace

TEST(ViewersModel, SortsByNameAsTheFileBrowserDoesThenByDateThenById) {
    const auto day = present - 72h;
    std::vector<ViewerEntry> viewers{
        viewer("v5", "Guest 10", day), viewer("v4", "guest 2", day),      viewer("v3", "Ada", day + 1h),
        viewer("v7", "Ada", day),      viewer("v2", "Ada", std::nullopt), viewer("v1", "Ada", day),
        viewer("v6", "Zoë", day),      viewer("v8", "", std::nullopt),
    };
    ViewersModel::sortForDisplay(viewers);
    EXPECT_EQ(ids(viewers), (std::vector<std::string>{"v8", "v2", "v1", "v7", "v3", "v4", "v5", "v6"}));
}

TEST(ViewersModel, ReadsTheSortedListAndKeepsItVisibleWhileReadingAgain) {
    Viewers viewers({viewer("b", "Bea", present), viewer("a", "Ada", present)}, /*held=*/true);
    QSignalSpy loads(&viewers.model, &ViewersModel::loadChanged);
    EXPECT_EQ(viewers.model.load(), Load::notLoaded());
    viewers.model.read();
    EXPECT_EQ(viewers.model.load(), Load::loading());
    ASSERT_TRUE(viewers.waitsForService(1));
    viewers.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return viewers.model.load() == Load::loaded(); }));
    EXPECT_EQ(ids(viewers.model.viewers()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(viewers.model.readGeneration(), 1);

    QSignalSpy lists(&viewers.model, &ViewersModel::viewersChanged);
    viewers.model.read();
    ASSERT_TRUE(viewers.waitsForService(2));
    EXPECT_EQ(viewers.model.load(), Load::loaded());
    EXPECT_EQ(viewers.model.viewers().size(), 2u);
    viewers.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return viewers.clock.waiting() == 0; }));
    EXPECT_EQ(loads.count(), 2) << "loading, loaded; the same list and state again tell nobody";
    EXPECT_EQ(lists.count(), 0);
}

TEST(ViewersModel, AFailedReadShowsItsDescriptionAndKeepsTheEarlierList) {
    Viewers viewers({viewer("a", "Ada", present)});
    ASSERT_TRUE(viewers.readsToTheEnd());
    viewers.access = []() -> BucketAccess { throw SettingsError::missingToken(); };
    ASSERT_TRUE(viewers.readsToTheEnd());
    EXPECT_EQ(viewers.model.load(), Load::failed(SettingsError::missingToken().description()));
    EXPECT_EQ(ids(viewers.model.viewers()), std::vector<std::string>{"a"});

    Viewers failing({}, false, /*fails=*/true);
    ASSERT_TRUE(failing.readsToTheEnd());
    EXPECT_EQ(failing.model.load(), Load::failed(storageFailure));
}

TEST(ViewersModel, OnlyTheNewestReadShowsItsOutcome) {
    // The older read succeeds after the newer one failed.
    Viewers viewers({viewer("a", "Ada", present)}, /*held=*/true);
    viewers.model.read();
    ASSERT_TRUE(viewers.waitsForService(1));
    viewers.access = []() -> BucketAccess { throw SettingsError::missingToken(); };
    viewers.model.read();
    const Load failed = Load::failed(SettingsError::missingToken().description());
    EXPECT_EQ(viewers.model.load(), failed);
    viewers.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return viewers.clock.waiting() == 0; }));
    Quarlo::Testing::processFor(20ms);
    EXPECT_EQ(viewers.model.load(), failed);
    EXPECT_TRUE(viewers.model.viewers().empty());

    // A reset while a read runs.
    Viewers reset({viewer("a", "Ada", present)}, /*held=*/true);
    reset.model.read();
    ASSERT_TRUE(reset.waitsForService(1));
    reset.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return reset.model.load() == Load::loaded(); }));
    bool ended = false;
    reset.model.read([&] { ended = true; });
    ASSERT_TRUE(reset.waitsForService(2));
    reset.model.reset();
    EXPECT_EQ(reset.model.load(), Load::notLoaded());
    reset.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(reset.model.load(), Load::notLoaded());
    EXPECT_TRUE(reset.model.viewers().empty());
}

TEST(ViewersModel, ACancelledReadIsNoFailure) {
    Viewers viewers({viewer("a", "Ada", present)}, /*held=*/true);
    bool ended = false;
    const auto generation = viewers.model.read([&] { ended = true; });
    ASSERT_TRUE(viewers.waitsForService(1));
    viewers.model.cancelRead(generation);
    EXPECT_TRUE(ended);
    EXPECT_EQ(viewers.model.load(), Load::notLoaded());
    ASSERT_TRUE(processUntil([&] { return viewers.clock.cancelled() == 1; }));

    // While loaded, the list stays.
    viewers.model.read();
    ASSERT_TRUE(viewers.waitsForService(2));
    viewers.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return viewers.model.load() == Load::loaded(); }));
    viewers.model.cancelRead(viewers.model.read());
    EXPECT_EQ(viewers.model.load(), Load::loaded());
    EXPECT_EQ(viewers.model.viewers().size(), 1u);

    // A dismissed keychain prompt cancels too.
    Viewers prompt({});
    prompt.access = []() -> BucketAccess { throw QuarloCore::CancellationError(); };
    ASSERT_TRUE(prompt.readsToTheEnd());
    EXPECT_EQ(prompt.model.load(), Load::notLoaded());
}

TEST(ViewersModel, AnInvitationReturnsItsLinkAfterTheListWasReadAgain) {
    Viewers viewers({viewer("a", "Ada", present)});
    std::optional<QuarloCore::Outcome<ViewerLink>> invited;
    viewers.model.invite("  Bea ", [&](QuarloCore::Outcome<ViewerLink> outcome) {
        EXPECT_EQ(viewers.model.viewers().size(), 2u) << "read before the link comes back";
        invited = std::move(outcome);
    });
    ASSERT_TRUE(processUntil([&] { return invited.has_value(); }));
    ASSERT_TRUE(invited->succeeded());
    EXPECT_EQ(invited->value->viewer.name, "Bea");
    EXPECT_EQ(viewers.model.presentedLink(), std::nullopt) << "the invitation sheet shows the link itself";

    // A refused invitation changes nothing here.
    const auto before = viewers.model.viewers();
    invited.reset();
    viewers.model.invite(" ", [&](QuarloCore::Outcome<ViewerLink> outcome) { invited = std::move(outcome); });
    ASSERT_TRUE(processUntil([&] { return invited.has_value(); }));
    EXPECT_EQ(QuarloCore::errorDescription(invited->error), "A viewer needs a name.");
    EXPECT_EQ(viewers.model.viewers(), before);
    EXPECT_EQ(viewers.model.load(), Load::loaded());
    EXPECT_EQ(viewers.model.problem(), std::nullopt);
    EXPECT_EQ(viewers.model.readGeneration(), 1);
}

TEST(ViewersModel, ANewLinkIsPresentedBeforeTheListIsReadAgain) {
    const auto ada = viewer("a", "Ada", present);
    Viewers viewers({ada}, /*held=*/true);
    QSignalSpy changing(&viewers.model, &ViewersModel::changingChanged);
    viewers.model.renewLink(ada);
    EXPECT_EQ(viewers.model.changing(), std::set<std::string>{"a"});
    ASSERT_TRUE(viewers.waitsForService(1));

    viewers.model.renewLink(ada);
    viewers.model.remove(ada);
    EXPECT_EQ(viewers.clock.sleeps().size(), 1u) << "one change at a time per viewer";

    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.waitsForService(2));
    ASSERT_TRUE(viewers.model.presentedLink());
    EXPECT_EQ(viewers.model.presentedLink()->viewer.id, "a");
    EXPECT_TRUE(std::holds_alternative<ViewerEntry::Invited>(viewers.model.presentedLink()->viewer.state));
    EXPECT_EQ(viewers.model.changing(), std::set<std::string>{"a"}) << "until the list was read again";

    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.idle());
    EXPECT_EQ(changing.count(), 2);
    EXPECT_EQ(viewers.model.viewers().at(0).revision, viewers.model.presentedLink()->viewer.revision);
    EXPECT_EQ(viewers.model.problem(), std::nullopt);
}

TEST(ViewersModel, AFailedChangeIsAProblemAndTheListIsReadAgain) {
    struct Case {
        const char* name;
        ViewerEntry asked;
        bool removes;
        std::string title;
        std::string message;
    };
    const auto stored = viewer("a", "Ada", present, "r2");
    const Case cases[] = {
        {"changed elsewhere", viewer("a", "Ada", present, "r1"), false, "Quarlo Could Not Make a New Link",
         ViewerServiceError::changedElsewhere().description()},
        {"unreadable",
         {"a", "", std::nullopt, ViewerEntry::Unreadable{}, "r2"},
         false,
         "Quarlo Could Not Make a New Link",
         ViewerServiceError::unreadable().description()},
        {"storage", stored, true, "Quarlo Could Not Remove the Viewer", storageFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fails = c.message == storageFailure;
        Viewers viewers({stored}, false, fails);
        QSignalSpy problems(&viewers.model, &ViewersModel::problemChanged);
        c.removes ? viewers.model.remove(c.asked) : viewers.model.renewLink(c.asked);
        ASSERT_TRUE(viewers.idle());
        ASSERT_TRUE(viewers.model.problem());
        EXPECT_EQ(viewers.model.problem()->title, c.title);
        EXPECT_EQ(viewers.model.problem()->message, c.message);
        EXPECT_EQ(viewers.model.readGeneration(), 1) << "read again";
        EXPECT_EQ(viewers.model.load(), fails ? Load::failed(storageFailure) : Load::loaded());
        EXPECT_EQ(viewers.model.presentedLink(), std::nullopt);

        // The same failure again is a new problem.
        const auto first = *viewers.model.problem();
        c.removes ? viewers.model.remove(c.asked) : viewers.model.renewLink(c.asked);
        ASSERT_TRUE(processUntil([&] { return problems.count() == 2; }));
        ASSERT_TRUE(viewers.idle());
        EXPECT_NE(viewers.model.problem()->id, first.id);
        EXPECT_EQ(viewers.model.problem()->message, first.message);
    }
}

TEST(ViewersModel, ARemovalReadsTheListWithoutTheViewer) {
    const auto ada = viewer("a", "Ada", present);
    Viewers viewers({ada, viewer("b", "Bea", present)});
    ASSERT_TRUE(viewers.readsToTheEnd());
    viewers.model.remove(ada);
    ASSERT_TRUE(viewers.idle());
    EXPECT_EQ(ids(viewers.model.viewers()), std::vector<std::string>{"b"});
    EXPECT_EQ(viewers.model.problem(), std::nullopt);
}

TEST(ViewersModel, AChangeEndsQuietlyWhenTheAccessIsCancelledOrFailsAsAProblem) {
    const auto ada = viewer("a", "Ada", present);
    Viewers cancelled({ada});
    cancelled.access = []() -> BucketAccess { throw QuarloCore::CancellationError(); };
    cancelled.model.remove(ada);
    EXPECT_TRUE(cancelled.model.changing().empty());
    EXPECT_EQ(cancelled.model.problem(), std::nullopt);
    EXPECT_EQ(cancelled.model.readGeneration(), 0) << "no read after a cancellation";

    Viewers missing({ada});
    missing.access = []() -> BucketAccess { throw SettingsError::missingToken(); };
    missing.model.remove(ada);
    ASSERT_TRUE(missing.idle());
    ASSERT_TRUE(missing.model.problem());
    EXPECT_EQ(missing.model.problem()->message, SettingsError::missingToken().description());
    EXPECT_EQ(missing.model.load(), Load::failed(SettingsError::missingToken().description()));
    EXPECT_EQ(missing.service->state().viewers.size(), 1u);
}

TEST(ViewersModel, AResetForgetsTheListTheLinkAndTheProblemButNotTheChanges) {
    const auto ada = viewer("a", "Ada", present);
    Viewers viewers({ada}, /*held=*/true);
    viewers.model.renewLink(ada);
    ASSERT_TRUE(viewers.waitsForService(1));
    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.waitsForService(2));
    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.idle());
    viewers.model.setProblem(ViewersModel::Problem{"1", "Title", "Message"});
    ASSERT_TRUE(viewers.model.presentedLink());

    viewers.model.renewLink(viewers.model.viewers().at(0));
    ASSERT_TRUE(viewers.waitsForService(3));
    const auto generation = viewers.model.readGeneration();
    viewers.model.reset();
    EXPECT_EQ(viewers.model.readGeneration(), generation + 1);
    EXPECT_EQ(viewers.model.load(), Load::notLoaded());
    EXPECT_TRUE(viewers.model.viewers().empty());
    EXPECT_EQ(viewers.model.presentedLink(), std::nullopt);
    EXPECT_EQ(viewers.model.problem(), std::nullopt);
    EXPECT_EQ(viewers.model.changing(), std::set<std::string>{"a"}) << "the running change ends by itself";

    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.waitsForService(4));
    viewers.clock.endSleeps();
    ASSERT_TRUE(viewers.idle());
    EXPECT_EQ(viewers.model.load(), Load::loaded()) << "the change's own read is the newest";
}
