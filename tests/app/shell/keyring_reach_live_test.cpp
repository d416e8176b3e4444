// A Secret Service that does not answer (its daemon stopped in this private session): the main
// thread turns its event loop while the keychain waits, and the window names the keyring within
// the keychain's limit.
#include "library/library_refresh_views.h"
#include "settings/site_model.h"
#include "stores/system_keychain.h"
#include "support/app/event_loop.h"
#include "support/app/keyring_workspace.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <gio/gio.h>
#include <optional>
#include <sys/types.h>

namespace Quarlo::Testing {
namespace {

using namespace std::chrono_literals;

// Stops the process while it lives, so that calls to it wait until D-Bus gives up on them.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~StoppedProcess() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

TEST(SilentKeyring, AKeyringThatDoesNotAnswerLeavesTheMainThreadFreeAndIsNamedInWords) {
    const pid_t daemon = secretServiceProcess();
    ASSERT_GT(daemon, 0) << "no Secret Service in this session";
    std::optional<StoppedProcess> stopped(daemon);

    const int mainThreadCalls = SystemKeychain::mainThreadCalls();
    KeyringWorkspace keyring;
    SiteWorkspace& workspace = keyring.make();
    keyring.show();
    // The site's settings, as the library window asks for them when it opens.
    (void)workspace.site();
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::reading());

    // The event loop turns all the while the keychain waits for an answer.
    QElapsedTimer sinceStart;
    sinceStart.start();
    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start();
    ASSERT_TRUE(processUntil([&] { return ticks >= 30; }, 60s));
    EXPECT_TRUE(workspace.isReadingCredentials()) << "the Secret Service answered while it was stopped";
    EXPECT_EQ(keyring.view()->state(), LibraryView::State::reading);

    ASSERT_TRUE(processUntil(
        [&] {
            return std::holds_alternative<SiteWorkspace::CredentialStatus::Unreadable>(workspace.credentials().value);
        },
        120s))
        << "credential state " << workspace.credentials().value.index();
    // The keychain's own limit named it: D-Bus alone gives up on each message only after 25 s, and
    // a read sends several.
    EXPECT_LT(sinceStart.elapsed(), 25000) << "named only after " << sinceStart.elapsed() << " ms";
    const std::string words = *keyringUnreachableText(KeychainStatusCode::notAvailable);
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::unreadable(words));
    EXPECT_NE(words.find("does not answer"), std::string::npos) << words;
    EXPECT_LT(longestGap, 10000) << "the main thread waited " << longestGap << " ms";
    EXPECT_EQ(keyring.view()->state(), LibraryView::State::keyring);
    EXPECT_EQ(keyring.view()->placeholder()->description()->text().toStdString(), words);
    EXPECT_FALSE(workspace.site()->hasSetupToken());

    // Keeping new credentials waits for the keyring on the core pool, not on the main thread,
    // and fails in the same words once the limit has passed.
    const BucketAccess access{workspace.local().settings, R2Credentials{"token-2", "key-2", "secret-2", std::nullopt}};
    const auto store = [&] {
        std::optional<QuarloCore::Outcome<void>> stored;
        QuarloCore::spawn<void>(
            SiteWorkspace::storeDailyToken(&workspace, access),
            [&stored](QuarloCore::Outcome<void> outcome) { stored = std::move(outcome); },
            boost::asio::any_io_executor(mainExecutor()));
        EXPECT_TRUE(processUntil([&] { return stored.has_value(); }, 120s));
        return stored;
    };
    longestGap = 0;
    sinceTick.restart();
    sinceStart.restart();
    const auto refused = store();
    ASSERT_TRUE(refused && refused->error) << "the keyring took the credentials while it was stopped";
    EXPECT_EQ(keyringFailureText(refused->error), words);
    EXPECT_LT(sinceStart.elapsed(), 25000) << "refused only after " << sinceStart.elapsed() << " ms";
    EXPECT_LT(longestGap, 1000) << "the main thread waited " << longestGap << " ms";

    // Once the keyring answers again, the credentials are kept and taken.
    stopped.reset();
    const auto kept = store();
    ticker.stop();
    ASSERT_TRUE(kept);
    if (kept->error) std::rethrow_exception(kept->error);
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::loaded(access.credentials));
    EXPECT_EQ(SystemKeychain::mainThreadCalls(), mainThreadCalls) << "the keychain was called on the main thread";
}

} // namespace
} // namespace Quarlo::Testing
