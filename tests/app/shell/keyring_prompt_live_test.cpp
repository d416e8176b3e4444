// A locked keyring (its token stored): the read asks the Secret Service to unlock it, the
// keyring's own prompt asks the user, and the library window follows the answer. Without a
// display, the session's gnome-keyring daemon is replaced by one whose prompts go to gcr's mock
// prompter, which stands in for the desktop's prompt window only; on a display, the desktop's
// prompter opens its window and is typed into.
#include "library/library_refresh_views.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "support/app/event_loop.h"
#include "support/app/keyring_workspace.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <memory>
#include <optional>

extern "C" {
// gcr's prompter for tests (libgcr-base-3, which the keyring's prompter is built on).
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* firstPropertyName, ...);
void gcr_mock_prompter_expect_password_cancel(void);
gboolean gcr_mock_prompter_is_expecting(void);
}

namespace Quarlo::Testing {
namespace {

using namespace std::chrono_literals;

// The password with which tests/support/with_keyring made the login keyring.
constexpr const char* keyringPassword = "quarlo-test";

class PromptedKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        prompter_ = gcr_mock_prompter_start();
        ASSERT_TRUE(prompter_) << "the mock prompter did not start";
        startDaemon(true);
    }
    void TearDown() override {
        keyring_.reset();
        for (auto& daemon : daemons_) {
            daemon->terminate();
            if (!daemon->waitForFinished(10000)) {
                daemon->kill();
                daemon->waitForFinished();
            }
        }
        gcr_mock_prompter_stop();
    }

    // A daemon in place of the session's, prompting through the mock prompter: with the login
    // keyring opened by its password, or left locked, as after a login that did not open it.
    void startDaemon(bool unlocked) {
        auto daemon = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), QString::fromUtf8(prompter_));
        daemon->setProcessEnvironment(environment);
        daemon->setStandardOutputFile(QProcess::nullDevice());
        daemon->setStandardErrorFile(QProcess::nullDevice());
        QStringList arguments{QStringLiteral("--replace"), QStringLiteral("--foreground"),
                              QStringLiteral("--components=secrets")};
        if (unlocked) arguments << QStringLiteral("--unlock");
        daemon->start(QStringLiteral("gnome-keyring-daemon"), arguments);
        ASSERT_TRUE(daemon->waitForStarted()) << daemon->errorString().toStdString();
        if (unlocked) daemon->write(keyringPassword);
        daemon->closeWriteChannel();
        const pid_t pid = static_cast<pid_t>(daemon->processId());
        ASSERT_TRUE(processUntil([&] { return secretServiceProcess() == pid; }, 30s))
            << "the new daemon did not take the Secret Service's name";
        // The process's connection to the Secret Service had its session with the old daemon.
        secret_service_disconnect();
        daemons_.push_back(std::move(daemon));
    }

public:
    static void lockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_TRUE(service) << (error ? error->message : "");
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_TRUE(collection) << (error ? error->message : "");
        GList* objects = g_list_append(nullptr, collection);
        EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
        g_list_free(objects);
        g_object_unref(collection);
        g_object_unref(service);
    }

protected:
    // How many items of the keyring, locked or not, the search finds for (service, account).
    static int itemCount(const char* service, const char* account) {
        GError* error = nullptr;
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        GList* items =
            secrets ? secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error)
                    : nullptr;
        EXPECT_FALSE(error) << error->message;
        g_clear_error(&error);
        const int count = static_cast<int>(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        if (secrets) g_object_unref(secrets);
        g_hash_table_unref(attributes);
        return count;
    }

    std::shared_ptr<SystemKeychain> keychain = std::make_shared<SystemKeychain>(nullptr);
    const char* prompter_ = nullptr;
    std::vector<std::unique_ptr<QProcess>> daemons_;
    std::unique_ptr<KeyringWorkspace> keyring_;
};

TEST_F(PromptedKeyring, ALockedKeyringIsUnlockedThroughItsPromptAndAStayingLockOffersTryAgain) {
    // Locked while Quarlo runs (the items still show in a search), or locked since the login
    // (a search finds nothing until it is unlocked).
    const std::pair<const char*, bool> locks[] = {{"locked while running", false}, {"locked since the login", true}};
    const R2Credentials stored{"token-1", "key-1", "secret-1", std::nullopt};
    for (const auto& [name, sinceLogin] : locks) {
        SCOPED_TRACE(name);
        KeychainCredentialStore credentials(KeychainItem{"com.zd41.quarlo.test", "reach-credentials"}, keychain);
        KeychainSetupTokenStore token(KeychainItem{"com.zd41.quarlo.test", "reach-setup-token"}, keychain);
        credentials.saveCredentials(stored);
        token.saveToken(SetupToken{"account-token"});
        if (sinceLogin)
            startDaemon(false);
        else
            lockDefaultCollection();

        // Whether a token is there is answered without a prompt, and a locked one counts.
        EXPECT_TRUE(token.hasToken());

        // The user dismisses the keyring's prompt: the window says that the keyring is locked and
        // offers to try again; the site is not taken for one without credentials.
        gcr_mock_prompter_expect_password_cancel();
        keyring_ = std::make_unique<KeyringWorkspace>();
        SiteWorkspace& workspace = keyring_->make();
        keyring_->show();
        ASSERT_TRUE(processUntil([&] { return !workspace.isReadingCredentials(); }, 60s));
        EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "no prompt was shown";
        EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::unreadable(keyringLockedText()));
        EXPECT_TRUE(workspace.holdsCredentials());
        ASSERT_EQ(keyring_->view()->state(), LibraryView::State::keyring);
        EXPECT_EQ(keyring_->view()->placeholder()->description()->text().toStdString(), keyringLockedText());
        QPushButton* tryAgain = keyring_->view()->placeholder()->button();
        ASSERT_TRUE(tryAgain && tryAgain->isVisible());
        EXPECT_EQ(tryAgain->text(), QStringLiteral("Try Again"));
        // No second prompt follows the declined one: what needs the credentials meanwhile fails
        // with the same words, and only Try Again reads again.
        EXPECT_THROW((void)workspace.currentCredentials(), KeyringError);
        EXPECT_FALSE(workspace.isReadingCredentials());

        // Try Again prompts again; the user gives the keyring's password, and the read goes on.
        gcr_mock_prompter_expect_password_ok(keyringPassword, nullptr);
        tryAgain->click();
        ASSERT_TRUE(processUntil([&] { return !workspace.isReadingCredentials(); }, 60s));
        EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "no prompt was shown";
        EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::loaded(stored));
        EXPECT_NE(keyring_->view()->state(), LibraryView::State::keyring);
        EXPECT_NE(keyring_->view()->state(), LibraryView::State::missingToken);
        keyring_.reset();
        credentials.deleteCredentials();
        token.deleteToken();
    }
}

TEST_F(PromptedKeyring, AKeyringLockedSinceTheLoginIsUnlockedBeforeItsItemIsReplaced) {
    KeychainCredentialStore credentials(KeychainItem{"com.zd41.quarlo.test", "kept-credentials"}, keychain);
    credentials.saveCredentials(R2Credentials{"token-1", "key-1", "secret-1", std::nullopt});
    startDaemon(false);

    // A dismissed prompt refuses the write and keeps what was stored.
    gcr_mock_prompter_expect_password_cancel();
    try {
        credentials.saveCredentials(R2Credentials{"token-2", "key-2", "secret-2", std::nullopt});
        ADD_FAILURE() << "a locked keyring took the write";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), KeychainStatusCode::userCanceled);
    }
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());

    // Given the password, the stored item is replaced, no second item beside it.
    gcr_mock_prompter_expect_password_ok(keyringPassword, nullptr);
    credentials.saveCredentials(R2Credentials{"token-2", "key-2", "secret-2", std::nullopt});
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    EXPECT_EQ(itemCount("com.zd41.quarlo.test", "kept-credentials"), 1);
    EXPECT_EQ(credentials.loadCredentials(), (R2Credentials{"token-2", "key-2", "secret-2", std::nullopt}));
    credentials.deleteCredentials();
    EXPECT_EQ(credentials.loadCredentials(), std::nullopt);
}

// The desktop's own prompt: the session's daemon asks gcr's prompter, which opens its window on
// the test display (tests/support/with_display), and the keys are typed into it as a user would.
class PromptedKeyringOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "runs on a display (tests/support/with_display)";
    }

    // Runs xdotool to its end, the event loop turning meanwhile; its output, or none when it failed.
    static std::optional<QString> xdotool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        if (!process.waitForStarted()) return std::nullopt;
        const bool ended = processUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
        if (!ended) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The prompt's window, if one is shown. A search that meets a window as it is destroyed (the
    // prompt answered before) ends in an X error and finds none.
    static std::optional<QString> visiblePrompt() {
        auto windows = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--classname"), QStringLiteral("gcr-prompter")});
        if (!windows || windows->isEmpty()) return std::nullopt;
        return windows->split('\n').first();
    }
    // Waits for the prompt's window to open and to have the focus, then types into it.
    static void answerPrompt(const std::vector<QStringList>& commands) {
        std::optional<QString> window;
        ASSERT_TRUE(processUntil([&] { return (window = visiblePrompt()).has_value(); }, 60s))
            << "the keyring's prompt did not open";
        // The window manager may leave the focus where it was, as it does for a window of a program
        // that was not used last; the user then clicks into the prompt.
        xdotool({QStringLiteral("windowactivate"), *window});
        ASSERT_TRUE(processUntil([&] { return xdotool({QStringLiteral("getactivewindow")}) == window; }, 30s))
            << "the prompt did not take the focus";
        for (const QStringList& command : commands) ASSERT_TRUE(xdotool(command)) << command.join(' ').toStdString();
    }
};

TEST_F(PromptedKeyringOnDisplay, ALockedKeyringPromptsAndThenReads) {
    auto keychain = std::make_shared<SystemKeychain>(nullptr);
    const R2Credentials stored{"token-1", "key-1", "secret-1", std::nullopt};
    KeychainCredentialStore(KeychainItem{"com.zd41.quarlo.test", "reach-credentials"}, keychain)
        .saveCredentials(stored);
    PromptedKeyring::lockDefaultCollection();

    KeyringWorkspace keyring;
    SiteWorkspace& workspace = keyring.make();
    // A prompt that a failure below leaves open is closed, so that the read waiting on it ends and
    // the workspace with it.
    const auto closeLeftPrompt = qScopeGuard([] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto window = visiblePrompt();
            if (!window) return;
            xdotool({QStringLiteral("windowactivate"), *window});
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            processUntil([] { return !visiblePrompt(); }, 10s);
        }
    });
    keyring.show();
    // Escape closes the prompt: the keyring stays locked, and the window says so.
    answerPrompt({{QStringLiteral("key"), QStringLiteral("Escape")}});
    ASSERT_TRUE(processUntil([&] { return !workspace.isReadingCredentials(); }, 60s));
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::unreadable(keyringLockedText()));
    ASSERT_EQ(keyring.view()->state(), LibraryView::State::keyring);
    ASSERT_TRUE(processUntil([] { return !visiblePrompt(); }, 30s)) << "the prompt stayed open";

    // Try Again opens the prompt again; the password typed into it unlocks the keyring.
    keyring.view()->placeholder()->button()->click();
    answerPrompt({{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                   QString::fromLatin1(keyringPassword)},
                  {QStringLiteral("key"), QStringLiteral("Return")}});
    ASSERT_TRUE(processUntil([&] { return !workspace.isReadingCredentials(); }, 60s));
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::loaded(stored));
    EXPECT_NE(keyring.view()->state(), LibraryView::State::keyring);
}

} // namespace
} // namespace Quarlo::Testing
