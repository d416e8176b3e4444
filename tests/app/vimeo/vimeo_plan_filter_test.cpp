#include "vimeo/vimeo_plan_filter.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using Site = VimeoPlanFilter::Site;
using Files = VimeoPlanFilter::Files;
using Choice = VimeoPlanFilter::Choice;
using Key = VimeoEntryComparator::Key;

namespace {

VimeoPlanEntry entry(std::string id, std::string title, VimeoPlanDecision decision,
                     VimeoSourceFile vimeoFile = VimeoSourceFile::original()) {
    VimeoPlanEntry entry;
    entry.id = std::move(id);
    entry.title = std::move(title);
    entry.decision = std::move(decision);
    entry.vimeoFile = std::move(vimeoFile);
    entry.siteAudioLoudness = AudioLoudness::web;
    return entry;
}

// i1 imported at the site's loudness, i2 imported at another, i3 imported without a recorded
// loudness; a1 with a Vimeo file, a2 with none; n1 not ready.
std::vector<VimeoPlanEntry> sampleEntries() {
    auto i1 = entry("i1", "Café Night", VimeoPlanDecision::imported("cafe"));
    i1.audioLoudness = AudioLoudness::web;
    auto i2 = entry("i2", "Concert 10", VimeoPlanDecision::imported("concert"), VimeoSourceFile::none());
    i2.audioLoudness = AudioLoudness::broadcast;
    auto i3 = entry("i3", "Concert 9", VimeoPlanDecision::imported("old"));
    auto a1 = entry("a1", "CAFE morning", VimeoPlanDecision::available(Visibility::public_));
    auto a2 = entry("a2", "Rehearsal", VimeoPlanDecision::available(Visibility::unlisted), VimeoSourceFile::none());
    auto n1 = entry("n1", "Not ready", VimeoPlanDecision::notReady(), VimeoSourceFile::none());
    return {i1, i2, i3, a1, a2, n1};
}

std::vector<std::string> ids(const std::vector<VimeoPlanEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

std::vector<std::string> ids(const std::vector<const VimeoPlanEntry*>& entries) {
    std::vector<std::string> ids;
    for (const VimeoPlanEntry* entry : entries) ids.push_back(entry->id);
    return ids;
}

std::vector<std::string> shown(const VimeoPlanFilter& filter,
                               const std::map<std::string, std::filesystem::path>& files = {}) {
    std::vector<VimeoPlanEntry> kept;
    for (const auto& entry : sampleEntries())
        if (filter.matches(entry, files)) kept.push_back(entry);
    return ids(kept);
}

TEST(VimeoPlanFilter, MatchesBySiteStateAndFiles) {
    using Ids = std::vector<std::string>;
    EXPECT_EQ(shown({}), (Ids{"i1", "i2", "i3", "a1", "a2", "n1"}));
    EXPECT_EQ(shown({Site::imported, {}}), (Ids{"i1", "i2", "i3"}));
    EXPECT_EQ(shown({Site::notImported, {}}), (Ids{"a1", "a2", "n1"}));
    EXPECT_EQ(shown({Site::otherAudioLoudness, {}}), (Ids{"i2"}));
    EXPECT_EQ(shown({{}, Files::withFiles}), (Ids{"i1", "i3", "a1"}));
    EXPECT_EQ(shown({{}, Files::missingFiles}), (Ids{"i2", "a2"}));
    EXPECT_EQ(shown({Site::notImported, Files::missingFiles}), (Ids{"a2"}));
    // A chosen file moves a video from missing files to with files; a not-ready one stays out.
    const std::map<std::string, std::filesystem::path> files{{"a2", "/v/a2.mov"}, {"n1", "/v/n1.mov"}};
    EXPECT_EQ(shown({{}, Files::missingFiles}, files), (Ids{"i2"}));
    EXPECT_EQ(shown({{}, Files::withFiles}, files), (Ids{"i1", "i3", "a1", "a2"}));
}

TEST(VimeoPlanFilter, TogglingAndTitles) {
    VimeoPlanFilter filter;
    EXPECT_EQ(filter.emptyTitle(), "No Videos");
    filter = filter.toggling(Choice::site(Site::imported));
    EXPECT_EQ(filter, (VimeoPlanFilter{Site::imported, {}}));
    EXPECT_EQ(filter.emptyTitle(), "No Imported Videos");
    EXPECT_EQ(filter.toggling(Choice::site(Site::imported)), VimeoPlanFilter{});
    filter = filter.toggling(Choice::site(Site::notImported)).toggling(Choice::files(Files::missingFiles));
    EXPECT_EQ(filter, (VimeoPlanFilter{Site::notImported, Files::missingFiles}));
    EXPECT_EQ(filter.emptyTitle(), "No Matching Videos");
    EXPECT_EQ(filter.toggling(Choice::site(Site::notImported)).emptyTitle(), "No Videos Missing Files");

    std::vector<std::string> titles;
    for (const auto& choice : Choice::all()) titles.push_back(choice.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Imported", "Not Imported", "Different Audio Loudness", "With Files",
                                                "Missing Files"}));
    EXPECT_EQ(Choice::site(Site::otherAudioLoudness).emptyTitle(), "No Videos with a Different Audio Loudness");
}

TEST(VimeoPlanFilter, CountsKeepTheOtherDimension) {
    const auto entries = sampleEntries();
    VimeoSelection selection;
    const auto counts = VimeoPlanFilter{Site::imported, {}}.counts(entries, selection);
    EXPECT_EQ(counts.all, 6);
    const std::map<Choice, std::int64_t> expected{
        {Choice::site(Site::imported), 3},           {Choice::site(Site::notImported), 3},
        {Choice::site(Site::otherAudioLoudness), 1}, {Choice::files(Files::withFiles), 2},
        {Choice::files(Files::missingFiles), 1},
    };
    EXPECT_EQ(counts.choices, expected);

    selection.files["a2"] = "/v/a2.mov";
    const auto both = VimeoPlanFilter{Site::notImported, Files::withFiles}.counts(entries, selection);
    EXPECT_EQ(both.count(Choice::site(Site::imported)), 2);    // i1 and i3 have files
    EXPECT_EQ(both.count(Choice::site(Site::notImported)), 2); // a1 and a2, not n1
    EXPECT_EQ(both.count(Choice::files(Files::missingFiles)), 0);

    const auto none = VimeoPlanFilter{}.counts({}, selection);
    EXPECT_EQ(none.all, 0);
    for (const auto& choice : Choice::all()) EXPECT_EQ(none.count(choice), 0);
    EXPECT_EQ(VimeoPlanFilter::Counts{}.count(Choice::site(Site::imported)), 0);
}

TEST(VimeoPlanFilter, SelectCommandsSkipImportedVideosUnlessAskedFor) {
    const auto entries = sampleEntries();
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(VimeoPlanFilter{}.entriesToSelect(entries)), (Ids{"a1", "a2", "n1"}));
    EXPECT_EQ(ids(VimeoPlanFilter{Site::notImported, {}}.entriesToSelect(entries)), (Ids{"a1", "a2", "n1"}));
    EXPECT_EQ((VimeoPlanFilter{Site::otherAudioLoudness, {}}.entriesToSelect(entries).size()), entries.size());
    EXPECT_EQ((VimeoPlanFilter{Site::imported, Files::withFiles}.entriesToSelect(entries).size()), entries.size());
}

TEST(VimeoPlanFilter, SortKeys) {
    auto e = entry("x", "X", VimeoPlanDecision::available(Visibility::public_));
    struct Case {
        VimeoFileMatch match;
        VimeoSourceFile vimeoFile;
        int rank;
    };
    const VimeoLocalFile file{"/v/x.mp4", 3};
    const Case cases[] = {
        {{VimeoFileMatch::Several{{file, file}}}, VimeoSourceFile::none(), 0},
        {{VimeoFileMatch::Shared{file, 1}}, VimeoSourceFile::none(), 0},
        {VimeoFileMatch::noFile(), VimeoSourceFile::none(), 1},
        {{VimeoFileMatch::Matched{file, {VimeoFileDifference::name}}}, VimeoSourceFile::none(), 2},
        {{VimeoFileMatch::Matched{file, {}}}, VimeoSourceFile::original(), 3},
        {{VimeoFileMatch::DurationDiffers{{file}}}, VimeoSourceFile::original(), 4},
        {VimeoFileMatch::noFile(), VimeoSourceFile::transcode("HD"), 4},
    };
    for (const auto& c : cases) {
        e.fileMatch = c.match;
        e.vimeoFile = c.vimeoFile;
        EXPECT_EQ(fileRank(e), c.rank);
    }
    const std::pair<VimeoSubtitles, int> subtitles[] = {{VimeoSubtitles::madeByPerson({"English"}, true), 0},
                                                        {VimeoSubtitles::autoGenerated(), 1},
                                                        {VimeoSubtitles::notRead(), 2},
                                                        {VimeoSubtitles::noTracks(), 3}};
    for (const auto& [value, rank] : subtitles) {
        e.subtitles = value;
        EXPECT_EQ(subtitlesRank(e), rank);
    }
    EXPECT_EQ(vimeoPrivacyTitle("disable"), "Hidden from Vimeo");
    EXPECT_EQ(vimeoPrivacyTitle("stock"), "stock");
}

TEST(VimeoShownEntries, SearchFiltersSortsAndCaches) {
    auto entries = sampleEntries();
    VimeoShownEntries shownEntries;
    VimeoSelection selection;
    using Ids = std::vector<std::string>;
    const std::vector<VimeoEntryComparator> byTitle{{Key::title, true}};

    // Without accents and in another case, a search finds accented titles, and the reverse.
    EXPECT_EQ(ids(shownEntries.update(entries, 1, "  cafe ", {}, selection, byTitle)), (Ids{"a1", "i1"}));
    EXPECT_EQ(shownEntries.input()->search, "cafe");
    EXPECT_EQ(shownEntries.filterCounts().all, 2);
    EXPECT_EQ(ids(shownEntries.update(entries, 1, "CAFÉ", {}, selection, byTitle)), (Ids{"a1", "i1"}));
    // Only titles are searched.
    EXPECT_TRUE(shownEntries.update(entries, 1, "concert", {Site::notImported, {}}, selection, byTitle).empty());
    EXPECT_TRUE(shownEntries.update(entries, 1, "i1", {}, selection, byTitle).empty());

    // Digits compare as numbers; later comparators break ties.
    EXPECT_EQ(ids(shownEntries.update(entries, 1, "concert", {}, selection, byTitle)), (Ids{"i3", "i2"}));
    const std::vector<VimeoEntryComparator> byFileThenTitle{{Key::file, true}, {Key::title, false}};
    EXPECT_EQ(ids(shownEntries.update(entries, 1, "", {}, selection, byFileThenTitle)),
              (Ids{"a2", "n1", "i2", "i3", "i1", "a1"}));
    // The shown entries are the list's own, where they are.
    for (const VimeoPlanEntry* entry : shownEntries.entries()) {
        EXPECT_GE(entry, entries.data());
        EXPECT_LT(entry, entries.data() + entries.size());
    }

    // Blanks around the search, or a change of the choices, make the same input: the list stays.
    const auto before = shownEntries.entries();
    const auto input = shownEntries.input();
    const auto generation = shownEntries.generation();
    selection.choices["a1"] = false;
    EXPECT_EQ(shownEntries.update(entries, 1, " \n", {}, selection, byFileThenTitle), before);
    EXPECT_EQ(shownEntries.input(), input);
    EXPECT_EQ(shownEntries.generation(), generation);
    // A chosen file changes the file test: computed again.
    selection.files["a2"] = "/v/a2.mov";
    EXPECT_EQ(ids(shownEntries.update(entries, 1, "", {{}, Files::missingFiles}, selection, byFileThenTitle)),
              (Ids{"i2"}));
    EXPECT_EQ(shownEntries.filterCounts().count(Choice::files(Files::withFiles)), 4);
    EXPECT_GT(shownEntries.generation(), generation);

    // The list changed in place: under its version it is read as it was, under a new one again.
    entries[0].fileMatch = VimeoFileMatch::noFile();
    entries[0].vimeoFile = VimeoSourceFile::none();
    const Ids missing = ids(shownEntries.update(entries, 1, "", {{}, Files::missingFiles}, selection, byFileThenTitle));
    EXPECT_EQ(missing, (Ids{"i2"}));
    EXPECT_EQ(ids(shownEntries.update(entries, 2, "", {{}, Files::missingFiles}, selection, byFileThenTitle)),
              (Ids{"i2", "i1"}));
    // Another list of the same version is another input.
    const auto copy = entries;
    shownEntries.update(copy, 2, "", {{}, Files::missingFiles}, selection, byFileThenTitle);
    EXPECT_EQ(shownEntries.input()->entries, &copy);
    EXPECT_EQ(shownEntries.entries(), (VimeoShownEntries::Entries{&copy[1], &copy[0]}));

    // The first order of the plan page: by date, videos without a date first.
    auto dated = sampleEntries();
    dated[0].created = std::chrono::sys_days{std::chrono::January / 1 / 2025};
    dated[3].created = std::chrono::sys_days{std::chrono::January / 1 / 2024};
    EXPECT_EQ(ids(VimeoShownEntries().update(dated, 1, "", {}, selection, {VimeoEntryComparator{}})),
              (Ids{"i2", "i3", "a2", "n1", "a1", "i1"}));
    const std::vector<VimeoPlanEntry> none;
    EXPECT_TRUE(VimeoShownEntries().update(none, 1, "", {}, selection, {}).empty());
}

} // namespace
