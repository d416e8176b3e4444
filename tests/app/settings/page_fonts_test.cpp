#include "page_model_support.h"
#include "workspace/site_workspace.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using FontRead = PageModel::FontRead;

namespace {

const PageStylesheet lora{"https://fonts.example.com/lora.css", {"Lora"}, {}};
const PageStylesheet interToo{"https://fonts.example.com/inter.css", {"Inter"}, {}};
const std::string visit = "quarlo-visit=1767225600123";

LibraryEntry video(std::string folder, std::optional<int> createdSeconds, bool complete = true) {
    auto metadata = LibraryEntry::MetadataFile::missing();
    if (createdSeconds) {
        const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(*createdSeconds));
        metadata = LibraryEntry::MetadataFile::valid(
            VideoRecord{VideoDetails::make(folder, std::nullopt, std::nullopt, Visibility::public_), std::nullopt,
                        std::nullopt, created, created, std::nullopt, std::nullopt});
    }
    return LibraryEntry::make(folder, folder + "/", metadata, complete);
}

class PageFontsTest : public PageModelFixture {
protected:
    // Hosted "Inter" as text and headings, "Lora" from a stylesheet for tooltips.
    void
    make(std::vector<PageStylesheet> stylesheets = {lora}, bool read = true,
         std::optional<boost::urls::url> latestPage = boost::urls::url("https://www.example.com/from-the-bucket")) {
        FakePageService::State state;
        state.settings.fonts = PageFonts{"Inter", "Inter", "Inter", "Lora", std::move(stylesheets)};
        state.latestPage = std::move(latestPage);
        PageModelFixture::make(std::move(state));
        if (read) load();
    }
    bool prepare(std::string family, FontRead kind = FontRead::googleFonts) {
        Answer<bool> answer;
        model->prepareFont(PageFontSource{PageFontSource::GoogleFonts{std::move(family)}}, kind, "Cannot Copy the Font",
                           answer.callback());
        return answer.wait();
    }
    bool addStylesheet(std::string text) {
        Answer<bool> answer;
        model->addStylesheet(std::move(text), answer.callback());
        return answer.wait();
    }
    std::optional<std::string> visitAddress() {
        Answer<std::optional<boost::urls::url>> answer;
        model->findPageToVisit(answer.callback());
        const auto page = answer.wait();
        return page ? std::optional(std::string(page->buffer())) : std::nullopt;
    }
    const PageFonts& fonts() const { return model->draft().fonts; }
};

} // namespace

TEST_F(PageFontsTest, APreparedFontBecomesTheHostedAndTheTextFamily) {
    struct Case {
        const char* name;
        std::vector<PageStylesheet> stylesheets;
        std::optional<std::string> headings;
    };
    const Case cases[] = {
        {"the replaced family is gone", {lora}, std::nullopt},
        {"a stylesheet still offers it", {lora, interToo}, "Inter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.stylesheets);
        QSignalSpy reads(model.get(), &PageModel::fontReadChanged);
        EXPECT_TRUE(prepare(" Roboto "));
        EXPECT_EQ(reads.count(), 2);
        EXPECT_EQ(fonts().hostedFamily, "Roboto");
        EXPECT_EQ(fonts().text, "Roboto");
        EXPECT_EQ(fonts().headings, c.headings);
        EXPECT_EQ(fonts().tooltips, "Lora");
        ASSERT_TRUE(model->draft().preparedFont);
        EXPECT_EQ(model->draft().preparedFont->family(), "Roboto");
        EXPECT_TRUE(model->hasChanges(PageDraft::Part::design));
    }

    // Saving the design half hands the prepared font to the service.
    Completion saved;
    model->save(PageDraft::Part::design, saved.callback());
    ASSERT_TRUE(saved.wait());
    EXPECT_EQ(fake->state().settings.fonts.hostedFamily, "Roboto");
    EXPECT_FALSE(model->draft().preparedFont);
    EXPECT_FALSE(model->hasChanges(PageDraft::Part::design));
}

TEST_F(PageFontsTest, OneFontOrStylesheetReadAtATime) {
    make();
    clock.hold();
    Answer<bool> download;
    model->prepareFont(PageFontSource{PageFontSource::GoogleFonts{"Roboto"}}, FontRead::googleFonts,
                       "Cannot Copy the Font", download.callback());
    const auto draft = model->draft();
    Answer<bool> files, sheet;
    model->prepareFont(PageFontSource{PageFontSource::Files{{"/fonts/Other.ttf"}}}, FontRead::fontFiles,
                       "Cannot Copy the Font", files.callback());
    model->addStylesheet(interToo.url, sheet.callback());
    EXPECT_TRUE(files.arrived());
    EXPECT_FALSE(files.wait());
    EXPECT_FALSE(sheet.wait());
    EXPECT_EQ(model->draft(), draft);
    EXPECT_EQ(model->fontRead(), FontRead::googleFonts);
    clock.release();
    EXPECT_TRUE(download.wait());
    EXPECT_EQ(service->calls("prepareFont"), 1);
    EXPECT_EQ(service->calls("readStylesheet"), 0);

    // Before the first read nothing is read at all.
    make({lora}, false);
    EXPECT_FALSE(prepare("Roboto"));
    EXPECT_FALSE(addStylesheet(interToo.url));
    EXPECT_EQ(service->calls("prepareFont"), 0);
}

TEST_F(PageFontsTest, FailedReadsShowTheCallersTitle) {
    make();
    service->failCall("prepareFont", 1, errorPointer(std::runtime_error("The family is not on Google Fonts.")));
    EXPECT_FALSE(prepare("Nope"));
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "Cannot Copy the Font");
    EXPECT_EQ(model->problem()->message, "The family is not on Google Fonts.");
    EXPECT_FALSE(model->fontRead());
    EXPECT_EQ(fonts().hostedFamily, "Inter");

    model->clearProblem();
    service->failCall("prepareFont", 2, errorPointer(QuarloCore::CancellationError()));
    EXPECT_FALSE(prepare("Roboto"));
    EXPECT_FALSE(model->problem());

    EXPECT_FALSE(addStylesheet("<script src=x></script>"));
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "Cannot Add the Stylesheet");
    EXPECT_EQ(model->problem()->message, "Paste the <link> element of a stylesheet, or its address.");
}

TEST_F(PageFontsTest, RemovingTheHostedFontClearsTheChoicesThatNamedIt) {
    make();
    ASSERT_TRUE(prepare("Roboto"));
    model->removeHostedFont();
    EXPECT_FALSE(model->draft().preparedFont);
    EXPECT_EQ(fonts().hostedFamily, std::nullopt);
    EXPECT_EQ(fonts().text, std::nullopt);
    EXPECT_EQ(fonts().tooltips, "Lora");

    model->setFontNames("Lora", "Lora", std::nullopt);
    EXPECT_EQ(fonts(), (PageFonts{std::nullopt, "Lora", "Lora", std::nullopt, {lora}}));
}

TEST_F(PageFontsTest, StylesheetsAreMergedByAddressAndRemovedWithTheirFamilies) {
    make({lora, interToo});
    // The simulated service reads every address as offering its two families.
    const auto families = FakePageService::stylesheetFamilies();
    ASSERT_TRUE(addStylesheet(interToo.url + " https://fonts.example.com/new.css"));
    ASSERT_EQ(fonts().stylesheets.size(), 3u);
    EXPECT_EQ(fonts().stylesheets[0], lora);
    EXPECT_EQ(fonts().stylesheets[1], (PageStylesheet{interToo.url, families, {}})); // replaced in place
    EXPECT_EQ(fonts().stylesheets[2].url, "https://fonts.example.com/new.css");
    EXPECT_EQ(fonts().headings, "Inter"); // still hosted

    model->setFontNames("Lora", families[0], "Lora");
    model->removeStylesheet(interToo.url);
    EXPECT_EQ(fonts().headings, families[0]); // the new stylesheet offers it too
    model->removeStylesheet("https://fonts.example.com/new.css");
    EXPECT_EQ(fonts().headings, std::nullopt);
    EXPECT_EQ(fonts().text, "Lora");

    // Every entry of the address goes.
    auto draft = model->draft();
    draft.fonts.stylesheets = {lora, interToo, lora};
    model->setDraft(draft);
    model->removeStylesheet(lora.url);
    EXPECT_EQ(fonts().stylesheets, std::vector<PageStylesheet>{interToo});
    EXPECT_EQ(fonts().text, std::nullopt);
}

TEST_F(PageFontsTest, VisitingOpensTheNewestCompleteVideoThisMacKnows) {
    make();
    knownVideos = std::vector<LibraryEntry>{video("older", 100), video("unfinished", 900, false), video("newest", 500),
                                            video("unreadable", std::nullopt), video("also-newest", 500)};
    EXPECT_EQ(visitAddress(), "https://www.example.com/also-newest?" + visit);
    EXPECT_EQ(service->calls("latestPage"), 0);
    EXPECT_EQ(knownVideoAsks, 1);
    EXPECT_FALSE(model->isFindingPage());

    // Without a readable record an entry counts only when no other is complete.
    knownVideos = std::vector<LibraryEntry>{video("b", std::nullopt), video("a", std::nullopt)};
    EXPECT_EQ(visitAddress(), "https://www.example.com/a?" + visit);
}

TEST_F(PageFontsTest, VisitingFallsBackOnTheBucketAndThenOnTheSite) {
    struct Case {
        const char* name;
        std::optional<std::vector<LibraryEntry>> known;
        std::optional<boost::urls::url> latest;
        std::string expected;
    };
    const Case cases[] = {
        {"no list", std::nullopt, boost::urls::url("https://www.example.com/latest"),
         "https://www.example.com/latest?" + visit},
        {"no complete video listed", std::vector<LibraryEntry>{video("draft", 100, false)},
         boost::urls::url("https://www.example.com/latest"), "https://www.example.com/latest?" + visit},
        {"no complete video at all", std::vector<LibraryEntry>{}, std::nullopt, "https://www.example.com/?" + visit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make({lora}, false, c.latest);
        knownVideos = c.known;
        EXPECT_EQ(visitAddress(), c.expected);
        EXPECT_EQ(service->calls("latestPage"), 1);
    }
}

TEST_F(PageFontsTest, OneLookupAtATimeAndFailuresAreProblems) {
    make();
    clock.hold();
    Answer<std::optional<boost::urls::url>> first, second;
    model->findPageToVisit(first.callback());
    EXPECT_TRUE(model->isFindingPage());
    model->findPageToVisit(second.callback());
    ASSERT_TRUE(second.arrived());
    EXPECT_EQ(second.wait(), std::nullopt);
    clock.release();
    EXPECT_EQ(first.wait(), boost::urls::url("https://www.example.com/from-the-bucket?" + visit));

    accessFailure = errorPointer(SettingsError::missingToken());
    EXPECT_EQ(visitAddress(), std::nullopt);
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->title, "Cannot Find a Page to Visit");
    EXPECT_EQ(model->problem()->message, SettingsError::missingToken().description());
    EXPECT_FALSE(model->isFindingPage());

    accessFailure = nullptr;
    model->clearProblem();
    service->failCall("latestPage", 2, errorPointer(QuarloCore::CancellationError()));
    EXPECT_EQ(visitAddress(), std::nullopt);
    EXPECT_FALSE(model->problem());
    service->failCall("latestPage", 3, errorPointer(std::runtime_error("The library cannot be listed.")));
    EXPECT_EQ(visitAddress(), std::nullopt);
    ASSERT_TRUE(model->problem());
    EXPECT_EQ(model->problem()->message, "The library cannot be listed.");
}
