#include "services/page_service.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quarlo;

namespace {
PageStylesheet sheet(std::string url, std::vector<std::string> families) {
    return PageStylesheet{std::move(url), std::move(families), {}};
}
} // namespace

TEST(PageFonts, FamiliesChoicesAndStylesheets) {
    PageFonts fonts;
    fonts.hostedFamily = "A";
    fonts.stylesheets = {sheet("s1", {"B", "A"}), sheet("s2", {"C", "B"})};
    EXPECT_EQ(fonts.families(), (std::vector<std::string>{"A", "B", "C"}));

    fonts.text = "A";
    fonts.headings = "C";
    PageSettings stored;
    stored.fonts = fonts;
    PageDraft draft(stored);
    draft.removeStylesheet("s2");
    EXPECT_FALSE(draft.fonts.headings);
    EXPECT_EQ(draft.fonts.text, "A");

    draft.fonts.addStylesheets({sheet("s1", {"D"}), sheet("s3", {"E"})});
    ASSERT_EQ(draft.fonts.stylesheets.size(), 2u);
    EXPECT_EQ(draft.fonts.stylesheets[0].families, std::vector<std::string>{"D"});
}

TEST(PlayerOptions, AnEditGoesOntoTheStoredOptionsOptionByOption) {
    PlayerOptions read;
    read.seekBarColors = {{SeekBarPart::played, "red"}, {SeekBarPart::base, "grey"}};
    read.controlPanelElements = std::vector<std::string>{"play_pause", "time_and_duration"};
    // Another computer has changed the stored options since this computer's read.
    PlayerOptions stored = read;
    stored.muted = true;
    stored.seekBarColors[SeekBarPart::buffered] = "blue";
    stored.seekBarColors[SeekBarPart::played] = "green";
    stored.controlColors[ControlColorPart::fade] = "black";

    // Each edit of `read`; when it changes what is stored, the stored options with the same edit.
    const std::pair<const char*, std::function<void(PlayerOptions&)>> edits[] = {
        {"another switch", [](PlayerOptions& o) { o.autoplay = true; }},
        {"a list", [](PlayerOptions& o) { o.controlPanelElements.reset(); }},
        {"a colour set, another taken away",
         [](PlayerOptions& o) {
             o.seekBarColors.erase(SeekBarPart::base);
             o.controlColors[ControlColorPart::menuText] = "white";
         }},
        {"the colour the other changed", [](PlayerOptions& o) { o.seekBarColors[SeekBarPart::played] = "pink"; }},
        {"the switch the other changed, to its value", [](PlayerOptions& o) { o.muted = true; }},
        {"nothing", [](PlayerOptions&) {}},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        PlayerOptions edited = read;
        edit(edited);
        PlayerOptions expected = stored;
        edit(expected);
        EXPECT_EQ(PlayerOptions::withChanges(stored, read, edited), expected);
    }
}

TEST(PageDraft, ChangesAgainstTheStoredSettings) {
    PageSettings stored;
    stored.fonts.hostedFamily = "A";
    PageDraft draft(stored);
    EXPECT_FALSE(draft.hasChanges(PageDraft::Part::design, stored));
    EXPECT_TRUE(draft.siteChanges(stored).isEmpty());

    draft.fonts.hostedFamily.reset();
    auto changes = draft.siteChanges(stored);
    ASSERT_TRUE(changes.hostedFont);
    EXPECT_TRUE(std::holds_alternative<PageHostedFontChange::Remove>(changes.hostedFont->value));
    draft.preparedFont = std::make_shared<PreparedFont>("F", std::any());
    EXPECT_TRUE(std::holds_alternative<PageHostedFontChange::Replace>(draft.siteChanges(stored).hostedFont->value));

    draft.resetsPlayerFile = true;
    EXPECT_TRUE(draft.hasChanges(PageDraft::Part::player, stored));

    // Rebase: untouched parts follow the new stored value, edited ones stay.
    PageSettings newer = stored;
    newer.fonts.stylesheets = {sheet("x", {"X"})};
    newer.template_ = PageTemplateChoice::dark;
    PageDraft untouched(stored);
    untouched.template_ = PageTemplateChoice::light;
    untouched.rebase(stored, newer);
    EXPECT_EQ(untouched.fonts.stylesheets, newer.fonts.stylesheets);
    EXPECT_EQ(untouched.template_, PageTemplateChoice::light);

    EXPECT_EQ(TemplateExport::make(PageTemplateChoice::dark, std::nullopt, "<html>").fileName,
              "Quarlo Dark Template.html");
    EXPECT_EQ(
        TemplateExport::make(PageTemplateChoice::custom, CustomTemplateInfo{"mine.html", std::nullopt}, "").fileName,
        "mine.html");
    EXPECT_EQ(PageServiceError(PageServiceError::Kind::noSiteSettings).description(),
              "The bucket has no site settings. Set up the site again.");
}

#include "site/page_template.h"
#include "support/temp_dir.h"

#include <fstream>

TEST(TemplateCandidate, ReadsAndChecksAChosenFile) {
    QuarloTest::TempDir dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    auto candidate = TemplateCandidate::fromFile(write("page.html", "<html>{{head}} {{title}} {{wat}}</html>"));
    EXPECT_EQ(candidate.fileName, "page.html");
    EXPECT_EQ(candidate.missingPlaceholders, std::vector<std::string>{"{{player}}"});
    EXPECT_EQ(candidate.unknownPlaceholders, std::vector<std::string>{"{{wat}}"});

    std::string exact(262144, 'a');
    EXPECT_NO_THROW(TemplateCandidate::fromFile(write("exact.html", exact)));
    try {
        TemplateCandidate::fromFile(write("big.html", exact + "a"));
        FAIL();
    } catch (const QuarloCore::PageTemplateError& error) {
        EXPECT_EQ(error.kind(), QuarloCore::PageTemplateError::Kind::tooLarge);
        EXPECT_EQ(error.size(), 262145);
    }
    EXPECT_THROW(TemplateCandidate::fromFile(write("bin.html", std::string("\xff\xfe", 2))),
                 QuarloCore::PageTemplateError);
    EXPECT_EQ(requiredPlaceholderMarkers(), (std::vector<std::string>{"{{head}}", "{{player}}"}));
    EXPECT_EQ(allPlaceholderMarkers().size(), 6u);
}
