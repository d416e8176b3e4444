#include "library_model_fixture.h"
#include "stores/keychain_stores.h"
#include "workspace/site_workspace.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using Purge = FakeLibraryService::Purge;
using PurgeToken = LibraryModel::PurgeToken;
using Texts = std::vector<std::optional<std::string>>;

namespace {

const std::string noAccountToken =
    "The R2 API Token of this computer cannot purge the cache, and this computer has no Cloudflare Account API Token. Set up "
    "this computer again to get a new R2 API Token.";
const std::string cancelled = "The authentication was cancelled.";
const std::string setupPurgeFailed = "Cloudflare refused the purge. This failure is simulated.";

class LibraryPurges : public LibraryModelTest {
protected:
    void setAccountToken(std::optional<std::string> value, bool cancelsPrompts = false) {
        tokens = std::make_shared<InMemorySetupTokenStore>(InMemorySetupTokenStore::State{
            value ? std::optional(SetupToken{*value}) : std::nullopt, {}, cancelsPrompts});
    }
    std::size_t tokenReads() const { return tokens->state().reads.size(); }

    // Runs the purges of the prefixes one after another in one scope: their texts.
    Texts purgeInOneScope(const LibraryModel::PurgeScope& scope, const std::vector<std::string>& prefixes) {
        Texts texts;
        for (const auto& prefix : prefixes) {
            bool ended = false;
            model->runPurge(scope, model->folderPurge(prefix, access), [&](auto text) {
                texts.push_back(std::move(text));
                ended = true;
            });
            EXPECT_TRUE(processUntil([&] { return ended; }));
        }
        return texts;
    }
    void waitForBatchPurges() {
        ASSERT_TRUE(processUntil([&] { return model->areBatchPurgesIdle(); }));
    }
};

TEST_F(LibraryPurges, TheAccountTokenIsReadOnlyAfterTheDailyTokenWasRefusedAndOncePerScope) {
    const std::string serviceText = setupPurgeFailed;
    struct Case {
        const char* name;
        bool dailyCanPurge;
        std::optional<std::string> accountToken;
        bool cancelsPrompt;
        bool setupPurgeFails;
        std::optional<std::string> text;
        std::size_t reads;
        PurgeToken scopeAfter;
        std::vector<Purge> purges;
    };
    const std::vector<Purge> bothWithAccountToken{{"videos/a/", true}, {"videos/b/", true}};
    const Case cases[] = {
        {"the daily token purges",
         true,
         "account",
         false,
         false,
         std::nullopt,
         0,
         PurgeToken::daily(),
         {{"videos/a/", false}, {"videos/b/", false}}},
        {"the account token purges", false, "account", false, false, std::nullopt, 1,
         PurgeToken::setup(SetupToken{"account"}), bothWithAccountToken},
        {"no account token",
         false,
         std::nullopt,
         false,
         false,
         noAccountToken,
         1,
         PurgeToken::unavailable(noAccountToken),
         {}},
        {"the prompt is cancelled",
         false,
         "account",
         true,
         false,
         cancelled,
         1,
         PurgeToken::unavailable(cancelled),
         {}},
        {"the account token is refused",
         false,
         "account",
         false,
         true,
         serviceText,
         1,
         PurgeToken::setup(SetupToken{"account"}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configuration.dailyTokenCanPurge = c.dailyCanPurge;
        state.failsSetupPurge = c.setupPurgeFails;
        setAccountToken(c.accountToken, c.cancelsPrompt);
        make();
        auto scope = LibraryModel::newPurgeScope();
        EXPECT_EQ(purgeInOneScope(scope, {"videos/a/", "videos/b/"}), (Texts{c.text, c.text}));
        EXPECT_EQ(tokenReads(), c.reads);
        if (c.reads > 0) EXPECT_EQ(tokens->state().reads.front(), SetupTokenPurpose::purgeCache);
        EXPECT_EQ(*scope, c.scopeAfter);
        EXPECT_EQ(service->state().purges, c.purges);
    }
}

TEST_F(LibraryPurges, APosterPurgeNamesTheEntry) {
    configuration.dailyTokenCanPurge = true;
    state.folders["a"] = videoFolder("a", "poster-a.jpg");
    make();
    bool ended = false;
    std::optional<std::string> text = "not called";
    model->runPurge(LibraryModel::newPurgeScope(), model->posterPurge(entryOf("a"), access), [&](auto result) {
        text = result;
        ended = true;
    });
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(service->state().posterPurges, (std::vector<Purge>{{"videos/a/", false}}));
}

TEST_F(LibraryPurges, ABatchMarksTheVideosItReplacesAndReadsTheListWhenItIsDone) {
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        waits = HeldWaits();
        accessReads = 0;
        make();
        model->setVisible(visible);
        QSignalSpy changes(model.get(), &LibraryModel::changesChanged);
        model->batchReplacementsChanged({"videos/a", "videos/b"});
        EXPECT_EQ(model->changes(),
                  (std::map<std::string, LibraryModel::Change>{{"videos/a/", LibraryModel::Change::replacingVideo},
                                                               {"videos/b/", LibraryModel::Change::replacingVideo}}));
        model->batchReplacementsChanged({"videos/b"});
        EXPECT_EQ(model->changes(),
                  (std::map<std::string, LibraryModel::Change>{{"videos/b/", LibraryModel::Change::replacingVideo}}));
        model->batchReplacementsChanged({"videos/b"});
        EXPECT_EQ(changes.count(), 2);
        EXPECT_EQ(accessReads, 0);

        model->batchReplacementsChanged({});
        EXPECT_TRUE(model->changes().empty());
        if (visible)
            ASSERT_TRUE(processUntil([&] { return waits.count() == 1u; }));
        else
            processFor(30ms);
        EXPECT_EQ(accessReads, visible ? 1 : 0); // a refresh began
        EXPECT_EQ(waits.count(), visible ? 1u : 0u);
        // An empty set without marks before reads nothing.
        model->batchReplacementsChanged({});
        processFor(30ms);
        EXPECT_EQ(accessReads, visible ? 1 : 0);
    }
}

TEST_F(LibraryPurges, ABatchPurgesEachReplacedFolderInOrderAndReportsTheFailuresAtItsEnd) {
    setAccountToken(std::nullopt);
    make();
    model->batchDidReplace({"videos/a", "videos/b"});
    model->batchDidReplace({"videos/c"});
    EXPECT_EQ(model->problem(), std::nullopt);
    model->batchDidEnd();
    waitForBatchPurges();
    EXPECT_EQ(tokenReads(), 1u); // one question for the whole batch
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "The Old Files of 3 Re-imported Videos Can Stay in the Cache");
    EXPECT_EQ(model->problem()->message,
              "The pages show the new videos in a few minutes. But Cloudflare can keep copies of the old files for "
              "some time, and a person who knows their addresses can still download them. " +
                  noAccountToken);
}

TEST_F(LibraryPurges, TwoBatchesInARowEachStartWithTheDailyToken) {
    setAccountToken(std::nullopt);
    make();
    model->batchDidReplace({"videos/a"});
    model->batchDidEnd();
    waitForBatchPurges();
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "The Old Files of 1 Re-imported Video Can Stay in the Cache");
    const auto firstProblem = *model->problem();

    // The account token is stored now: the second batch asks once more and purges its
    // folders one after another in the order reported.
    tokens->saveToken(SetupToken{"account"});
    model->batchDidReplace({"videos/c", "videos/b"});
    model->batchDidReplace({"videos/d"});
    model->batchDidEnd();
    waitForBatchPurges();
    EXPECT_EQ(tokenReads(), 2u);
    EXPECT_EQ(service->state().purges,
              (std::vector<Purge>{{"videos/c/", true}, {"videos/b/", true}, {"videos/d/", true}}));
    EXPECT_EQ(model->problem(), firstProblem); // no new notice
}

TEST_F(LibraryPurges, FoldersReplacedWhileTheSettingsCannotBeReadCountAsFailures) {
    make();
    accessError = std::make_exception_ptr(SettingsError::notSetUp());
    model->batchDidReplace({"videos/a", "videos/b"});
    accessError = nullptr;
    model->batchDidEnd();
    waitForBatchPurges();
    EXPECT_TRUE(service->state().purges.empty());
    EXPECT_EQ(tokenReads(), 0u);
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "The Old Files of 2 Re-imported Videos Can Stay in the Cache");
    EXPECT_TRUE(model->problem()->message.ends_with(" Quarlo cannot read the settings of the site."));
}

} // namespace
