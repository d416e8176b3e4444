#include "bulk/bulk_mapping_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quarlo;

namespace {

// Counts its calls; plans the mappings it was given, or fails while told to.
class CountingPlanner final : public BulkSheetPlanner {
public:
    BulkPlan plan(const BulkMapping& mapping) override {
        mappings.push_back(mapping);
        if (failure) throw std::runtime_error(*failure);
        return result;
    }
    std::vector<BulkMapping> mappings;
    std::optional<std::string> failure;
    BulkPlan result{4, 1, 3};
};

std::vector<BulkColumn> columnsNamed(std::vector<std::string> names) {
    std::vector<BulkColumn> columns;
    for (std::size_t i = 0; i < names.size(); ++i) columns.push_back({static_cast<std::int64_t>(i), names[i]});
    return columns;
}

BulkSheetPreview preview(std::vector<std::string> header, std::shared_ptr<CountingPlanner> planner,
                         std::string id = "first") {
    BulkSheetPreview sheet;
    sheet.id = std::move(id);
    sheet.input = "/sheets/talks.csv";
    sheet.output = "/sheets/talks (published).csv";
    sheet.columns = columnsNamed(std::move(header));
    sheet.planner = std::move(planner);
    return sheet;
}

} // namespace

TEST(BulkColumnChoice, GuessesEachRoleFromTheHeader) {
    struct Case {
        std::vector<std::string> header;
        BulkColumnChoice expected;
    };
    const auto column = [](std::int64_t index, std::string name) { return BulkColumn{index, std::move(name)}; };
    const Case cases[] = {
        {{"  FILE ", "Name", "ID"}, {column(0, "  FILE "), column(1, "Name"), column(2, "ID")}},
        // An earlier name of a role wins over the column order.
        {{"Video", "File"}, {column(1, "File")}},
        // An earlier role takes a column first; a column serves one role.
        {{"Title", "Name"}, {std::nullopt, column(0, "Title")}},
        {{"Path", "Synopsis", "Code", "Folder"},
         {column(0, "Path"), std::nullopt, column(2, "Code"), column(1, "Synopsis"), column(3, "Folder")}},
        {{"\tPage URL\n"}, {.existingFolder = column(0, "\tPage URL\n")}},
        {{"page-url", "pageurl", "Page  URL"}, {}},
        {{"Clip", "Caption"}, {}},
    };
    for (const auto& [header, expected] : cases)
        EXPECT_EQ(BulkColumnChoice::guessingFrom(columnsNamed(header)), expected) << header.front();
}

TEST(BulkColumnChoice, NamesTheRoleOfAColumnByIndexAndName) {
    const BulkColumnChoice choice{BulkColumn{0, "File"}, BulkColumn{1, "Title"}, std::nullopt, std::nullopt,
                                  BulkColumn{1, "Title"}};
    EXPECT_EQ(choice.role({1, "Title"}), BulkColumnRole::title);
    EXPECT_EQ(choice.role({0, "File"}), BulkColumnRole::file);
    EXPECT_EQ(choice.role({1, "File"}), std::nullopt);
    EXPECT_EQ(choice.role({2, "Reference"}), std::nullopt);
}

TEST(BulkColumnRole, HasItsTitlesAndHelpInRoleOrder) {
    std::vector<std::string> titles;
    for (const auto role : allBulkColumnRoles()) titles.push_back(title(role));
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Title", "Reference", "Description", "Existing folder"}));
    EXPECT_EQ(help(BulkColumnRole::file),
              "The path of each video. A relative path starts in the spreadsheet’s folder.");
    EXPECT_EQ(help(BulkColumnRole::existingFolder),
              "The folder or the page URL of each video in the site, as the CSV export of the library has them.");
}

TEST(BulkMappingState, CountsThePlanOfTheGuessedColumns) {
    auto planner = std::make_shared<CountingPlanner>();
    const BulkMappingState state(preview({"File", "Title", "Folder"}, planner));
    EXPECT_EQ(state.reimport, ReimportMode::skip);
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::counted({4, 1, 3}));
    ASSERT_EQ(planner->mappings.size(), 1u);
    // The plan counts every chosen column, while a run in `skip` gets no existing folder.
    EXPECT_EQ(planner->mappings[0].existingFolder, (BulkColumn{2, "Folder"}));
    EXPECT_TRUE(state.hasFileColumn());
    ASSERT_TRUE(state.mapping());
    EXPECT_EQ(state.mapping()->existingFolder, std::nullopt);

    auto reimporting = state;
    reimporting.reimport = ReimportMode::audioOnly;
    EXPECT_EQ(reimporting.mapping()->existingFolder, (BulkColumn{2, "Folder"}));
}

TEST(BulkMappingState, ASheetWithoutKnownHeadersNeedsAFileColumn) {
    auto planner = std::make_shared<CountingPlanner>();
    const BulkMappingState state(preview({"Clip", "Caption"}, planner));
    EXPECT_EQ(state.choice, BulkColumnChoice{});
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::needsFile());
    EXPECT_FALSE(state.hasFileColumn());
    EXPECT_EQ(state.mapping(), std::nullopt);
    EXPECT_TRUE(planner->mappings.empty());
}

TEST(BulkMappingState, CountsAgainOnlyWhenAColumnChanges) {
    auto planner = std::make_shared<CountingPlanner>();
    BulkMappingState state(preview({"File", "Title", "Notes"}, planner));
    ASSERT_EQ(planner->mappings.size(), 1u);

    state.setColumn(BulkColumn{1, "Title"}, BulkColumnRole::title);
    state.setColumn(std::nullopt, BulkColumnRole::reference);
    state.reimport = ReimportMode::videoAndAudio;
    EXPECT_EQ(planner->mappings.size(), 1u);

    planner->failure = "The column “Notes” holds results.";
    state.setColumn(BulkColumn{2, "Notes"}, BulkColumnRole::description);
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::failed("The column “Notes” holds results."));
    EXPECT_EQ(state.choice.description, (BulkColumn{2, "Notes"}));

    planner->failure.reset();
    state.setColumn(std::nullopt, BulkColumnRole::description);
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::counted({4, 1, 3}));

    const auto calls = planner->mappings.size();
    state.setColumn(std::nullopt, BulkColumnRole::file);
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::needsFile());
    EXPECT_EQ(planner->mappings.size(), calls);
}

TEST(BulkMappingState, ReadAgainKeepsTheChoiceOnlyWhileAllItsColumnsAreThere) {
    auto planner = std::make_shared<CountingPlanner>();
    BulkMappingState previous(preview({"File", "Title", "Notes"}, planner));
    previous.setColumn(BulkColumn{2, "Notes"}, BulkColumnRole::description);
    previous.reimport = ReimportMode::audioOnly;

    const BulkMappingState same(preview({"File", "Title", "Notes", "Status"}, planner, "second"), previous);
    EXPECT_EQ(same.choice, previous.choice);
    EXPECT_EQ(same.reimport, ReimportMode::audioOnly);

    // The description column is renamed: the whole choice is guessed again.
    const BulkMappingState renamed(preview({"File", "Title", "Remarks"}, planner, "third"), previous);
    EXPECT_EQ(renamed.choice, (BulkColumnChoice{BulkColumn{0, "File"}, BulkColumn{1, "Title"}}));
    EXPECT_EQ(renamed.reimport, ReimportMode::audioOnly);

    // The title column moved.
    const BulkMappingState moved(preview({"Title", "File", "Notes"}, planner, "fourth"), previous);
    EXPECT_EQ(moved.choice, (BulkColumnChoice{BulkColumn{1, "File"}, BulkColumn{0, "Title"}}));

    // An empty choice stays empty.
    BulkMappingState none(preview({"Clip"}, planner));
    const BulkMappingState again(preview({"File", "Title"}, planner, "fifth"), none);
    EXPECT_EQ(again.choice, BulkColumnChoice{});
    EXPECT_EQ(again.plan, BulkMappingState::PlanStatus::needsFile());
}

TEST(BulkMappingState, StatesOfOneSheetCompareByTheSheetsIdAndTheChoices) {
    auto planner = std::make_shared<CountingPlanner>();
    const BulkMappingState state(preview({"File"}, planner));
    auto sameSheetRead = preview({"File"}, planner);
    sameSheetRead.output = "/elsewhere.csv";
    sameSheetRead.sampleRows = {{"a.mov"}};
    EXPECT_EQ(BulkMappingState(sameSheetRead), state);
    EXPECT_NE(BulkMappingState(preview({"File"}, planner, "other")), state);
    auto changed = state;
    changed.reimport = ReimportMode::videoAndAudio;
    EXPECT_NE(changed, state);
}
