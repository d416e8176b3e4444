#include "library/bulk_change_report.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

using namespace Quarlo;
using Action = LibraryModel::BulkChange::Action;
using Failure = BulkChangeReport::Failure;
using Remaining = BulkChangeReport::RemainingFolder;

namespace {

const std::string closing =
    "The old links stop working in a few minutes. But Cloudflare can keep copies of the video files for some time, "
    "and a person who knows their addresses can still download them.";

} // namespace

TEST(BulkChangeReport, TitleFollowsTheFirstListThatIsNotEmpty) {
    const Failure one{"Talk", "refused"};
    const Failure two{"Trip", "refused"};
    const Remaining folder{"Talk", "talk", "part left"};
    const struct {
        BulkChangeReport report;
        std::optional<std::string> title;
    } cases[] = {
        {{Action::deleteVideos(), 1, {one}, {}, {}}, "Cannot Delete “Talk”"},
        {{Action::deleteVideos(), 3, {one}, {}, {one}}, "Cannot Delete 1 of 3 Videos"},
        {{Action::setVisibility(Visibility::unlisted), 1, {one}, {folder}, {}}, "Cannot Change “Talk”"},
        {{Action::setVisibility(Visibility::public_), 3, {one, two}, {}, {}}, "Cannot Change 2 of 3 Videos"},
        {{Action::setVisibility(Visibility::unlisted), 4, {}, {folder}, {one}},
         "“Talk” Has a New Link, but Its Old Folder Remains"},
        {{Action::setVisibility(Visibility::unlisted), 4, {}, {folder, folder}, {}},
         "2 Videos Have New Links, but Their Old Folders Remain"},
        {{Action::deleteVideos(), 4, {}, {}, {two}}, "The Old Files of “Trip” Can Stay in the Cache"},
        {{Action::deleteVideos(), 4, {}, {}, {one, two}}, "The Old Files of 2 Videos Can Stay in the Cache"},
        {{Action::deleteVideos(), 4, {}, {}, {}}, std::nullopt},
    };
    for (const auto& [report, title] : cases) {
        EXPECT_EQ(report.title(), title);
        const auto problem = report.problem();
        EXPECT_EQ(problem.has_value(), title.has_value());
        if (problem) EXPECT_EQ(problem->title, *title);
    }
}

TEST(BulkChangeReport, MessageHasOneSectionPerListInOrder) {
    const BulkChangeReport mixed{Action::setVisibility(Visibility::unlisted),
                                 5,
                                 {{"Talk", "Storage refused the change."}},
                                 {{"Trip", "trip", "master.m3u8 remains"}, {"Walk", "walk", "poster.jpg remains"}},
                                 {}};
    EXPECT_EQ(mixed.message(),
              "Quarlo could not change this video:\n“Talk”: Storage refused the change.\n\n"
              "These videos have new links, but Quarlo could not delete all of their old folders. Delete the old "
              "folders in the library, so that the old links cannot work:\n"
              "“Trip”: trip (master.m3u8 remains)\n“Walk”: walk (poster.jpg remains)");

    const BulkChangeReport deletes{Action::deleteVideos(), 2, {{"A", "x"}, {"B", "y"}}, {}, {}};
    EXPECT_EQ(deletes.message(), "Quarlo could not delete these videos:\n“A”: x\n“B”: y");

    const BulkChangeReport sameReason{Action::deleteVideos(), 2, {}, {}, {{"A", "denied"}, {"B", "denied"}}};
    EXPECT_EQ(sameReason.message(),
              "The old files of these videos can stay in the cache:\n“A”\n“B”\ndenied\n" + closing);
    const BulkChangeReport otherReasons{Action::deleteVideos(), 2, {}, {}, {{"A", "denied"}, {"B", "offline"}}};
    EXPECT_EQ(otherReasons.message(),
              "The old files of these videos can stay in the cache:\n“A”: denied\n“B”: offline\n" + closing);
    const BulkChangeReport single{
        Action::setVisibility(Visibility::unlisted), 1, {}, {{"T", "t", "left"}}, {{"T", "denied"}}};
    EXPECT_EQ(single.message(),
              "This video has a new link, but Quarlo could not delete all of its old folder. Delete the old folder in "
              "the library, so that the old link cannot work:\n“T”: t (left)\n\n"
              "The old files of this video can stay in the cache:\n“T”\ndenied\n" +
                  closing);
}

TEST(BulkChangeReport, TheRichMessageListsTheElementsBetweenItsParagraphsWithRoomBetweenThem) {
    // A block of the document: its text, whether it is an element of a list.
    using Block = std::pair<std::string, bool>;
    const BulkChangeReport report{Action::setVisibility(Visibility::unlisted),
                                  3,
                                  {{"<b>Talk</b> & more", "Storage refused the change."}},
                                  {},
                                  {{"A", "denied"}, {"B", "denied"}}};
    QTextDocument document;
    document.setHtml(QString::fromStdString(report.richMessage()));
    std::vector<Block> blocks;
    std::vector<QTextBlockFormat> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        blocks.emplace_back(block.text().toStdString(), block.textList() != nullptr);
        formats.push_back(block.blockFormat());
    }
    EXPECT_EQ(blocks, (std::vector<Block>{{"Quarlo could not change this video:", false},
                                          {"“<b>Talk</b> & more”: Storage refused the change.", true},
                                          {"The old files of these videos can stay in the cache:", false},
                                          {"“A”", true},
                                          {"“B”", true},
                                          {"denied", false},
                                          {closing, false}}));
    // The same lines as the plain message, in the same order.
    std::string lines;
    for (const auto& [text, listed] : blocks) lines += (lines.empty() ? "" : "\n") + text;
    std::string plain = report.message();
    plain.replace(plain.find("\n\n"), 2, "\n");
    EXPECT_EQ(lines, plain);
    // Room between a header and its list, a list and the paragraph after it, two paragraphs and
    // two sections; the elements of a list closer together.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const double room = formats[i - 1].bottomMargin() + formats[i].topMargin();
        if (blocks[i - 1].second && blocks[i].second)
            EXPECT_LT(room, 4) << blocks[i].first;
        else
            EXPECT_GE(room, 4) << blocks[i].first;
    }
}
