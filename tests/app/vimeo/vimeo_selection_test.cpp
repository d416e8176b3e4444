#include "common/local_json.h"
#include "services/vimeo_selection.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

const std::filesystem::path chosenFile = "/videos/chosen.mov";
const std::filesystem::path matchedFile = "/downloads/matched.mp4";

VimeoPlanEntry entry(std::string id, VimeoPlanDecision decision,
                     VimeoSourceFile vimeoFile = VimeoSourceFile::original(), bool limitsViewers = false) {
    VimeoPlanEntry entry;
    entry.id = std::move(id);
    entry.decision = std::move(decision);
    entry.vimeoFile = std::move(vimeoFile);
    entry.limitsViewers = limitsViewers;
    return entry;
}

VimeoPlanEntry matched(VimeoPlanEntry entry) {
    entry.fileMatch = {VimeoFileMatch::Matched{VimeoLocalFile{matchedFile, 10}, {}}};
    return entry;
}

const auto available = VimeoPlanDecision::available(Visibility::public_);
const auto imported = VimeoPlanDecision::imported("videos/old");

TEST(VimeoSelection, ChoosesByDecisionFileAndDefault) {
    VimeoSelection selection;
    selection.choices = {{"explicitOn", true}, {"explicitOff", false}, {"noFile", true}};
    selection.reimports = {"marked", "markedNoFile"};
    struct Case {
        VimeoPlanEntry entry;
        bool chosen;
        bool chosenWithReimport;
    };
    const Case cases[] = {
        {entry("plain", available), true, true},
        {entry("limits", available, VimeoSourceFile::original(), true), false, false},
        {entry("explicitOn", available, VimeoSourceFile::original(), true), true, true},
        {entry("explicitOff", available), false, false},
        {entry("noFile", available, VimeoSourceFile::none()), false, false},
        {entry("marked", imported), false, true},
        {entry("unmarked", imported), false, false},
        {entry("markedNoFile", imported, VimeoSourceFile::none()), false, false},
        {entry("notReady", VimeoPlanDecision::notReady()), false, false},
    };
    auto reimporting = selection;
    reimporting.reimport = ReimportMode::audioOnly;
    for (const auto& c : cases) {
        EXPECT_EQ(selection.isChosen(c.entry), c.chosen) << c.entry.id;
        EXPECT_EQ(reimporting.isChosen(c.entry), c.chosenWithReimport) << c.entry.id;
    }

    // A file chosen later makes an explicit choice or a re-import mark count, without a click.
    reimporting.files["noFile"] = chosenFile;
    EXPECT_TRUE(reimporting.isChosen(entry("noFile", available, VimeoSourceFile::none())));
    EXPECT_TRUE(reimporting.isChosen(matched(entry("markedNoFile", imported, VimeoSourceFile::none()))));
}

TEST(VimeoSelection, LocalFileAndImportChoices) {
    VimeoSelection selection;
    selection.files = {{"both", chosenFile}, {"chosen", chosenFile}};
    selection.visibilities = {{"visible", Visibility::unlisted}};
    const std::vector<VimeoPlanEntry> entries{matched(entry("both", available)), entry("chosen", available),
                                              matched(entry("matched", available)), entry("visible", available),
                                              entry("neither", available)};
    EXPECT_EQ(selection.localFile(entries[0]), chosenFile);
    EXPECT_TRUE(selection.hasChosenFile(entries[0]));
    EXPECT_EQ(selection.localFile(entries[2]), matchedFile);
    EXPECT_FALSE(selection.hasChosenFile(entries[2]));
    EXPECT_EQ(selection.localFile(entries[4]), std::nullopt);
    EXPECT_TRUE(selection.hasFile(entries[4])); // Vimeo offers a file

    const std::map<std::string, VimeoImportChoice> expected{
        {"both", {chosenFile, std::nullopt}},
        {"chosen", {chosenFile, std::nullopt}},
        {"matched", {matchedFile, std::nullopt}},
        {"visible", {std::nullopt, Visibility::unlisted}},
    };
    EXPECT_EQ(selection.importChoices(entries), expected);
}

TEST(VimeoSelection, SetChosenAndDefaultsActOnlyOnWhatCanBeChosen) {
    const std::vector<VimeoPlanEntry> entries{entry("a", available, VimeoSourceFile::original(), true),
                                              entry("b", imported), entry("c", VimeoPlanDecision::notReady()),
                                              entry("d", available, VimeoSourceFile::none())};
    VimeoSelection selection;
    selection.setChosen(true, entries);
    EXPECT_EQ(selection.choices, (std::map<std::string, bool>{{"a", true}}));
    EXPECT_TRUE(selection.reimports.empty()); // skip: imported videos are not marked
    EXPECT_TRUE(selection.isChosen(entries[0]));

    selection.reimport = ReimportMode::audioOnly;
    selection.setChosen(true, entries);
    EXPECT_EQ(selection.reimports, std::set<std::string>{"b"});
    EXPECT_TRUE(selection.canChoose(entries[1]));
    EXPECT_FALSE(selection.canChoose(entries[2]));
    EXPECT_FALSE(selection.canChoose(entries[3]));

    selection.restoreDefaultChoices(entries);
    EXPECT_TRUE(selection.choices.empty());
    EXPECT_TRUE(selection.reimports.empty());
    EXPECT_FALSE(selection.isChosen(entries[0])); // limits its viewers
}

TEST(VimeoSelection, FittedKeepsOnlyWhatStillApplies) {
    VimeoPlan plan;
    plan.entries = {entry("nowImported", imported), entry("stillImported", imported),
                    entry("availableAgain", available), entry("waiting", VimeoPlanDecision::notReady())};
    VimeoSelection stored;
    stored.choices = {{"nowImported", true}, {"availableAgain", false}, {"waiting", true}, {"gone", true}};
    stored.reimports = {"stillImported", "availableAgain", "gone"};
    stored.files = {{"nowImported", chosenFile},
                    {"availableAgain", chosenFile},
                    {"stillImported", chosenFile},
                    {"gone", chosenFile}};
    stored.visibilities = {{"nowImported", Visibility::unlisted}, {"waiting", Visibility::unlisted}};
    stored.folder = std::filesystem::path("/downloads");
    stored.includesAutoGeneratedSubtitles = true;

    const auto fit = stored.fitted(plan, ReimportMode::videoAndAudio);
    EXPECT_EQ(fit.choices, (std::map<std::string, bool>{{"availableAgain", false}, {"waiting", true}}));
    EXPECT_EQ(fit.reimports, std::set<std::string>{"stillImported"});
    EXPECT_EQ(fit.files, (std::map<std::string, std::filesystem::path>{{"availableAgain", chosenFile},
                                                                       {"stillImported", chosenFile}}));
    EXPECT_EQ(fit.visibilities, (std::map<std::string, Visibility>{{"waiting", Visibility::unlisted}}));
    EXPECT_EQ(fit.folder, stored.folder);
    EXPECT_TRUE(fit.includesAutoGeneratedSubtitles);
    EXPECT_EQ(fit.reimport, ReimportMode::videoAndAudio);
}

TEST(VimeoSelection, StoredForm) {
    VimeoSelection selection;
    selection.reimports = {"10", "9", "100"};
    selection.files["1"] = "/videos/a b.mp4";
    selection.folder = std::filesystem::path("/downloads");
    const auto written = writeLocalJson(selection.toJson());
    // Sorted as text, slashes escaped, the re-import mode not written.
    EXPECT_NE(written.find(R"("reimports":["10","100","9"])"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("1":"file:\/\/\/videos\/a%20b.mp4")"), std::string::npos) << written;
    EXPECT_EQ(written.find("reimport\""), std::string::npos);
    EXPECT_EQ(VimeoSelection::fromJson(boost::json::parse(written)), selection);

    // Members read one by one: a wrong one takes its empty value, an unknown visibility drops
    // only its video.
    const auto read = VimeoSelection::fromJson(boost::json::parse(
        R"({"choices":{"a":true},"reimports":"a","visibilities":{"x":"public","y":"secret"},"folder":3})"));
    VimeoSelection expected;
    expected.choices = {{"a", true}};
    expected.visibilities = {{"x", Visibility::public_}};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(VimeoSelection::fromJson(boost::json::parse(R"({"choices":{"a":true}})")).choices.size(), 1u);
    EXPECT_EQ(VimeoSelection::fromJson(boost::json::parse("[1]")), VimeoSelection{});
}

} // namespace
