#include "library/subtitle_draft.h"

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

LibrarySubtitle track(const std::string& baseName, const std::string& language) {
    return LibrarySubtitle{baseName, language, language + " name"};
}

VideoSubtitle file(const std::string& name, const std::string& language, int cues = 3) {
    return VideoSubtitle{"/subs/" + name, language, cues};
}

} // namespace

TEST(SubtitleDraft, ChangeFollowsTheLoadedTracksAndDropsEditsOfTracksNoLongerListed) {
    const std::vector tracks{track("s_en", "en"), track("s_de", "de"), track("s_fr", "fr")};
    SubtitleDraft draft;
    // Made in another order than the tracks are listed, one of them for a track that is gone.
    draft.edits.emplace("s_fr", SubtitleDraft::TrackEdit::remove());
    draft.edits.emplace("s_gone", SubtitleDraft::TrackEdit::remove());
    draft.edits.emplace("s_de", SubtitleDraft::TrackEdit::replace(file("de2.vtt", "de")));
    draft.edits.emplace("s_en", SubtitleDraft::TrackEdit::remove());
    draft.added.add(file("it.srt", "it"));
    draft.added.add(file("es.srt", "es"));
    draft.added.problem = "not a subtitle file";

    const auto change = draft.change(tracks);
    EXPECT_EQ(change.removed, (std::vector{tracks[0], tracks[2]}));
    EXPECT_EQ(change.replaced, (std::vector{LibrarySubtitleChange::Replacement{tracks[1], file("de2.vtt", "de")}}));
    EXPECT_EQ(change.added, (std::vector{file("it.srt", "it"), file("es.srt", "es")}));

    SubtitleDraft onlyAdded;
    onlyAdded.added.add(file("it.srt", "it"));
    const auto added = onlyAdded.change(tracks);
    EXPECT_TRUE(added.removed.empty());
    EXPECT_TRUE(added.replaced.empty());
    EXPECT_EQ(added.added.size(), 1u);
    EXPECT_TRUE(SubtitleDraft{}.change(tracks).isEmpty());
}

TEST(SubtitleDraft, SetLanguageChangesOnlyAReplacement) {
    SubtitleDraft draft;
    draft.edits.emplace("s_en", SubtitleDraft::TrackEdit::replace(file("en.vtt", "en")));
    draft.edits.emplace("s_de", SubtitleDraft::TrackEdit::remove());
    const auto before = draft;

    draft.setLanguage("de", "s_de");
    draft.setLanguage("de", "s_none");
    EXPECT_EQ(draft, before);

    draft.setLanguage("en-GB", "s_en");
    EXPECT_NE(draft, before);
    const auto change = draft.change({track("s_en", "en")});
    ASSERT_EQ(change.replaced.size(), 1u);
    EXPECT_EQ(change.replaced[0].file, file("en.vtt", "en-GB"));
}

TEST(SubtitleDraft, EqualityComparesEditsFilesAndProblem) {
    SubtitleDraft a, b;
    EXPECT_EQ(a, b);
    a.edits.emplace("s_en", SubtitleDraft::TrackEdit::replace(file("en.vtt", "en", 3)));
    b.edits.emplace("s_en", SubtitleDraft::TrackEdit::replace(file("en.vtt", "en", 4)));
    EXPECT_NE(a, b);
    b.edits["s_en"] = a.edits["s_en"];
    EXPECT_EQ(a, b);
    EXPECT_NE(SubtitleDraft::TrackEdit::remove(), SubtitleDraft::TrackEdit::replace(file("en.vtt", "en")));
    b.added.problem = "refused";
    EXPECT_NE(a, b);
}
