// A session without a message bus: the keychain is read on the core pool, and the library
// window says what to start instead of sending the user to set the computer up again.
#include "library/library_refresh_views.h"
#include "settings/site_model.h"
#include "support/app/event_loop.h"
#include "support/app/keyring_workspace.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace Quarlo::Testing {
namespace {

class NoSessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = value;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarlo-test-bus", 1);
    }
    void TearDown() override {
        keyring_.reset();
        if (saved_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::optional<std::string> saved_;
    std::unique_ptr<KeyringWorkspace> keyring_ = std::make_unique<KeyringWorkspace>();
};

TEST_F(NoSessionBus, TheLibraryNamesTheMissingBusAndNotAMissingToken) {
    SiteWorkspace& workspace = keyring_->make();
    // The constructor asked nothing: the read runs on the core pool.
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::reading());
    EXPECT_TRUE(workspace.holdsCredentials());
    keyring_->show();
    const auto unreadable = [&] {
        return std::holds_alternative<SiteWorkspace::CredentialStatus::Unreadable>(workspace.credentials().value);
    };
    ASSERT_TRUE(processUntil(unreadable));
    const std::string words = *keyringUnreachableText(KeychainStatusCode::noSessionBus);
    EXPECT_EQ(workspace.credentials(), SiteWorkspace::CredentialStatus::unreadable(words));
    EXPECT_NE(words.find("no D-Bus session bus"), std::string::npos) << words;

    LibraryView* view = keyring_->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->state(), LibraryView::State::keyring);
    EXPECT_EQ(view->placeholder()->label()->text(), "Cannot Read the Keyring");
    EXPECT_EQ(view->placeholder()->description()->text().toStdString(), words);
    EXPECT_EQ(view->placeholder()->button()->text(), "Try Again");

    // An operation that needs the credentials fails with the same words, and reads nothing again
    // by itself: a locked keyring would prompt once more at once.
    try {
        (void)workspace.currentCredentials();
        ADD_FAILURE() << "credentials without a keyring";
    } catch (const KeyringError& error) {
        EXPECT_EQ(error.description(), words);
    }
    EXPECT_FALSE(workspace.isReadingCredentials());
    EXPECT_TRUE(unreadable());

    // "Try Again" reads again; the bus is still missing.
    view->placeholder()->button()->click();
    EXPECT_TRUE(workspace.isReadingCredentials());
    EXPECT_EQ(view->state(), LibraryView::State::reading);
    ASSERT_TRUE(processUntil(unreadable));
    EXPECT_EQ(view->state(), LibraryView::State::keyring);
}

} // namespace
} // namespace Quarlo::Testing
