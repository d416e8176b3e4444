// The Vimeo tab in each phase of the site's Vimeo sync, and forgetting the token.
#include "settings/vimeo_settings_view.h"
#include "simulation/fake_vimeo_sync_service.h"
#include "stores/vimeo_stores.h"
#include "support/app/event_loop.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using Phase = VimeoSyncModel::Phase;

namespace {

VimeoPlan studioPlan() {
    VimeoPlan plan;
    plan.accountID = "acc";
    plan.accountName = "Harbour Studio";
    return plan;
}

QPushButton* button(QMessageBox* box, const QString& text) {
    for (auto* candidate : box->buttons())
        if (candidate->text() == text) return static_cast<QPushButton*>(candidate);
    return nullptr;
}

class VimeoSettingsViewTest : public ::testing::Test {
protected:
    void make(bool hasToken) {
        if (hasToken) tokens->saveToken("a-vimeo-token");
        model = std::make_unique<VimeoSyncModel>(service, tokens, std::make_shared<InMemoryVimeoSelectionStore>(),
                                                 VimeoSelection{}, VimeoSyncModel::Host{});
        view = std::make_unique<VimeoSettingsView>(model.get(), [this] { ++opened; });
        view->resize(560, 400);
        view->show();
    }

    std::shared_ptr<FakeVimeoSyncService> service =
        std::make_shared<FakeVimeoSyncService>(FakeVimeoSyncService::Configuration{}, FakeVimeoSyncService::State{});
    std::shared_ptr<InMemoryVimeoTokenStore> tokens = std::make_shared<InMemoryVimeoTokenStore>();
    std::unique_ptr<VimeoSyncModel> model;
    std::unique_ptr<VimeoSettingsView> view;
    int opened = 0;
};

} // namespace

TEST_F(VimeoSettingsViewTest, EachPhaseShowsTheTokenTheAccountAndTheAction) {
    const QString usesToken = "The Vimeo Sync window uses the token to read the videos of your Vimeo account. To use "
                              "a different account, forget the token, then paste a new one.";
    struct Case {
        const char* name;
        Phase phase;
        QString token;
        bool account, open, forgetEnabled;
        QString footer;
    };
    const Case cases[] = {
        {"needs token", Phase::needsToken(), "None", false, true, false,
         "The Vimeo Sync window asks for a token, and shows the steps to make one."},
        {"planning", Phase::planning(), "In the keyring of this computer", false, false, true, usesToken},
        {"planned", Phase::planned(studioPlan()), "In the keyring of this computer", true, false, true, usesToken},
        {"running", Phase::running(VimeoRunState{studioPlan()}), "In the keyring of this computer", true, false, false,
         "A sync is running. You can forget the token when it ends."},
        {"ended", Phase::ended(VimeoEndState{studioPlan()}), "In the keyring of this computer", true, false, true,
         usesToken},
        {"failed", Phase::failed(VimeoProblem{"Cannot Read the Videos", "Vimeo refused the token."}),
         "In the keyring of this computer", false, false, true, usesToken},
    };
    make(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setPhase(c.phase);
        EXPECT_EQ(view->token()->text(), c.token);
        EXPECT_EQ(view->account()->isVisible(), c.account);
        if (c.account) EXPECT_EQ(view->account()->text(), "Harbour Studio");
        EXPECT_EQ(view->openButton()->isVisible(), c.open);
        EXPECT_EQ(view->forgetButton()->isVisible(), !c.open);
        if (!c.open) EXPECT_EQ(view->forgetButton()->isEnabled(), c.forgetEnabled);
        EXPECT_EQ(view->footer()->text(), c.footer);
    }
}

TEST_F(VimeoSettingsViewTest, WithoutATokenItOpensTheVimeoSyncWindow) {
    make(false);
    EXPECT_TRUE(model->phase().is<Phase::NeedsToken>());
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(VimeoSettingsViewTest, ForgettingAsksFirstAndDeletesTheToken) {
    make(true);
    model->setPhase(Phase::planned(studioPlan()));
    QTest::mouseClick(view->forgetButton(), Qt::LeftButton);
    QMessageBox* confirmation = view->confirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Forget the Vimeo token?");
    EXPECT_EQ(confirmation->informativeText(), "Quarlo deletes the token from this computer. The videos in your site "
                                               "do not change. To sync again, paste a token in the Vimeo Sync window.");
    QTest::mouseClick(button(confirmation, "Cancel"), Qt::LeftButton);
    EXPECT_TRUE(model->phase().is<VimeoPlan>());
    EXPECT_EQ(tokens->loadToken(), "a-vimeo-token");
    EXPECT_TRUE(view->account()->isVisible());

    QTest::mouseClick(view->forgetButton(), Qt::LeftButton);
    ASSERT_NE(view->confirmation(), nullptr);
    QTest::mouseClick(button(view->confirmation(), "Forget Token"), Qt::LeftButton);
    EXPECT_TRUE(model->phase().is<Phase::NeedsToken>());
    EXPECT_EQ(tokens->loadToken(), std::nullopt);
    EXPECT_EQ(view->token()->text(), "None");
    EXPECT_FALSE(view->account()->isVisible());
    EXPECT_TRUE(view->openButton()->isVisible());
}
