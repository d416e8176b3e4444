// The origin list editor and the section of other players that hosts it, driven through their
// widgets.
#include "settings/origin_list_editor.h"
#include "settings/other_players_section.h"
#include "site_model_fixture.h"
#include "widgets/symbols.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

const QString refusalText =
    "Enter an address that starts with https:// or http://, for example https://www.example.com or "
    "http://localhost:3000.";

// An editor over a list of its own, as a host keeps it.
struct EditorHost {
    std::vector<WebOrigin> origins;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    OriginListEditor editor{[this](const WebOrigin& o) {
                                added.push_back(o.text());
                                origins.push_back(o);
                                editor.update(origins, true);
                            },
                            [this](const WebOrigin& o) {
                                removed.push_back(o.text());
                                std::erase(origins, o);
                                editor.update(origins, true);
                            }};

    void type(const QString& text) {
        editor.field()->clear();
        QTest::keyClicks(editor.field(), text);
    }
};

} // namespace

TEST(OriginListEditor, ReducesEachAcceptedAddressToItsOriginAndEmptiesTheField) {
    const std::pair<QString, std::string> cases[] = {
        {"  https://shop.example.org  ", "https://shop.example.org"},
        {"\thttp://blog.example.net\n", "http://blog.example.net"},
        {"https://shop.example.org/videos/page.html?id=3#top", "https://shop.example.org"},
        {"https://shop.example.org:443/a", "https://shop.example.org"},
        {"http://shop.example.org:80", "http://shop.example.org"},
        {"https://shop.example.org:8443", "https://shop.example.org:8443"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"HTTPS://Shop.Example.ORG", "https://shop.example.org"},
    };
    for (const auto& [typed, origin] : cases) {
        EditorHost host;
        host.editor.field()->setText(typed);
        EXPECT_TRUE(host.editor.addButton()->isEnabled()) << typed.toStdString();
        host.editor.addButton()->click();
        EXPECT_EQ(host.added, std::vector{origin}) << typed.toStdString();
        EXPECT_TRUE(host.editor.field()->text().isEmpty());
        EXPECT_EQ(host.editor.problem(), nullptr);
        ASSERT_EQ(host.editor.rowCount(), 1);
        EXPECT_EQ(host.editor.rowText(0).toStdString(), origin);
    }
}

TEST(OriginListEditor, RefusesTextsThatAreNoWebOriginWithAMessageAndKeepsThem) {
    const QString refused[] = {"https://ann:secret@shop.example.org",
                               "https://ann@shop.example.org",
                               "ftp://files.example.org",
                               "shop.example.org",
                               "https://",
                               "https:///path",
                               "mailto:ann@example.org"};
    for (const QString& typed : refused) {
        EditorHost host;
        host.type(typed);
        QTest::keyClick(host.editor.field(), Qt::Key_Return);
        EXPECT_TRUE(host.added.empty()) << typed.toStdString();
        EXPECT_EQ(host.editor.field()->text(), typed);
        ASSERT_NE(host.editor.problem(), nullptr) << typed.toStdString();
        EXPECT_EQ(host.editor.problem()->text()->text(), refusalText);
    }
}

TEST(OriginListEditor, TheMessageFollowsTheTextUntilAnOriginIsAdded) {
    EditorHost host;
    host.type("shop.example.org");
    host.editor.addButton()->click();
    ASSERT_NE(host.editor.problem(), nullptr);
    QTest::keyClick(host.editor.field(), Qt::Key_Backspace);
    EXPECT_EQ(host.editor.problem(), nullptr) << "a changed text hides the message";
    QTest::keyClicks(host.editor.field(), "g  ");
    EXPECT_NE(host.editor.problem(), nullptr) << "the refused text again, white space aside";
    host.type("https://shop.example.org");
    QTest::keyClick(host.editor.field(), Qt::Key_Return);
    EXPECT_EQ(host.added, std::vector<std::string>{"https://shop.example.org"});
    host.type("shop.example.org");
    EXPECT_EQ(host.editor.problem(), nullptr) << "a valid add ends the refusal for good";
}

TEST(OriginListEditor, BlankTextsAndALockedListChangeNothing) {
    EditorHost host;
    host.origins = {origin("https://a.example.org"), origin("https://b.example.org")};
    host.editor.update(host.origins, true);
    host.type("  \t ");
    EXPECT_FALSE(host.editor.addButton()->isEnabled());
    QTest::keyClick(host.editor.field(), Qt::Key_Return);
    EXPECT_TRUE(host.added.empty());
    EXPECT_EQ(host.editor.problem(), nullptr);

    host.editor.field()->setText("https://c.example.org");
    host.editor.update(host.origins, false);
    EXPECT_FALSE(host.editor.field()->isEnabled());
    EXPECT_FALSE(host.editor.addButton()->isEnabled());
    EXPECT_FALSE(host.editor.removeButton(0)->isEnabled());
    EXPECT_FALSE(host.editor.removeButton(1)->isEnabled());
    host.editor.addTypedText();
    EXPECT_TRUE(host.added.empty());

    host.editor.update(host.origins, true);
    host.editor.removeButton(0)->click();
    EXPECT_EQ(host.removed, std::vector<std::string>{"https://a.example.org"});
    ASSERT_EQ(host.editor.rowCount(), 1);
    EXPECT_EQ(host.editor.rowText(0), "https://b.example.org");
}

namespace {

class OtherPlayersTest : public ::testing::Test, protected SiteModelFixture {
protected:
    void add(OtherPlayersSection& section, const QString& text) {
        section.editor()->field()->setText(text);
        section.editor()->addButton()->click();
    }
    static std::vector<std::string> texts(const std::vector<WebOrigin>& origins) {
        std::vector<std::string> all;
        for (const auto& o : origins) all.push_back(o.text());
        return all;
    }
};

} // namespace

TEST_F(OtherPlayersTest, AddsNewOriginsAtTheEndAndRemovesEveryCopyOfOne) {
    auto& site = make();
    OtherPlayersSection section(&site);
    add(section, "https://b.example.org/page");
    add(section, "HTTPS://A.EXAMPLE.ORG:443");
    EXPECT_EQ(texts(site.draft().mediaOrigins),
              (std::vector<std::string>{"https://a.example.org", "https://b.example.org"}))
        << "an origin already listed is not added again";
    add(section, "http://c.example.org");
    auto draft = site.draft();
    draft.mediaOrigins.push_back(origin("https://a.example.org"));
    site.setDraft(draft);
    section.editor()->removeButton(0)->click();
    EXPECT_EQ(texts(site.draft().mediaOrigins),
              (std::vector<std::string>{"https://b.example.org", "http://c.example.org"}));
    EXPECT_TRUE(site.hasChanges(SiteModel::Draft::Part::embedding));
}

TEST_F(OtherPlayersTest, WithoutTheAccountTokenOrWhileTheEmbeddingPartSavesTheListIsLocked) {
    auto& site = make();
    OtherPlayersSection section(&site);
    EXPECT_TRUE(section.editor()->field()->isEnabled());
    EXPECT_TRUE(section.footerText()->text().contains("asks you to allow the use of the token"));

    site.setHasSetupToken(false);
    EXPECT_FALSE(section.editor()->field()->isEnabled());
    EXPECT_FALSE(section.editor()->removeButton(0)->isEnabled());
    EXPECT_EQ(section.footerText()->text(),
              "A player of your own on one of these sites can read the video files. An embed does not need this. A "
              "computer with the Cloudflare Account API Token can change this list.");
    site.setHasSetupToken(true);

    add(section, "https://b.example.org");
    const auto held = holdSleep();
    const auto saving = start(site.save(SiteModel::Draft::Part::embedding));
    ASSERT_TRUE(processUntil([&] { return site.saving().has_value(); }));
    EXPECT_FALSE(section.editor()->field()->isEnabled());
    EXPECT_FALSE(section.editor()->removeButton(0)->isEnabled());
    held.release();
    saving.wait();
    EXPECT_TRUE(section.editor()->field()->isEnabled());
    EXPECT_FALSE(site.hasChanges(SiteModel::Draft::Part::embedding));
}
