#include "bulk/bulk_mapping_state.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/unicode.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <set>

namespace Quarlo {

namespace {

std::string localized(const char* text) { return modelText(text); }

// The header names that the guess recognises for a role, in order.
const std::vector<std::string>& headerNames(BulkColumnRole role) {
    static const std::vector<std::string> names[] = {
        {"file", "path", "filename", "video"}, {"title", "name"},      {"reference", "ref", "id", "code"},
        {"description", "synopsis"},           {"folder", "page url"},
    };
    return names[static_cast<std::size_t>(role)];
}

} // namespace

const std::vector<BulkColumnRole>& allBulkColumnRoles() {
    static const std::vector<BulkColumnRole> roles{BulkColumnRole::file, BulkColumnRole::title,
                                                   BulkColumnRole::reference, BulkColumnRole::description,
                                                   BulkColumnRole::existingFolder};
    return roles;
}

std::string title(BulkColumnRole role) {
    switch (role) {
    case BulkColumnRole::file: return localized("File");
    case BulkColumnRole::title: return localized("Title");
    case BulkColumnRole::reference: return localized("Reference");
    case BulkColumnRole::description: return localized("Description");
    case BulkColumnRole::existingFolder: return localized("Existing folder");
    }
    return {};
}

std::string help(BulkColumnRole role) {
    switch (role) {
    case BulkColumnRole::file:
        return localized("The path of each video. A relative path starts in the spreadsheet’s folder.");
    case BulkColumnRole::title:
        return localized("The page title and the folder name. Without it, the file name gives both.");
    case BulkColumnRole::reference:
        return localized("Your own ID for each video. Quarlo skips a reference that is already in the bucket.");
    case BulkColumnRole::description:
        return localized("The text under the player. It can have Markdown for bold, italics and links.");
    case BulkColumnRole::existingFolder:
        return localized(
            "The folder or the page URL of each video in the site, as the CSV export of the library has them.");
    }
    return {};
}

BulkColumnChoice BulkColumnChoice::guessingFrom(const BulkColumns& columns) {
    // The first columns under each name that a role looks for, in sheet order: as many as there
    // are roles, for the roles before one take at most one column each.
    std::map<std::string, std::vector<std::size_t>, std::less<>> columnsNamed;
    for (const auto role : allBulkColumnRoles())
        for (const auto& name : headerNames(role)) columnsNamed[name];
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string_view trimmed = QuarloCore::trimWhitespaceAndNewlines(columns.name(i));
        if (trimmed.empty()) continue; // no name that a role looks for is blank
        const auto found = columnsNamed.find(QuarloCore::lowercased(trimmed));
        if (found != columnsNamed.end() && found->second.size() < allBulkColumnRoles().size())
            found->second.push_back(i);
    }

    BulkColumnChoice choice;
    std::set<std::int64_t> used;
    for (const auto role : allBulkColumnRoles()) {
        auto& chosen = choice.column(role);
        for (const auto& name : headerNames(role)) {
            for (const std::size_t i : columnsNamed.at(name))
                if (!used.contains(columns.index(i))) {
                    chosen = columns[i];
                    break;
                }
            if (chosen) break;
        }
        if (chosen) used.insert(chosen->index);
    }
    return choice;
}

const std::optional<BulkColumn>& BulkColumnChoice::column(BulkColumnRole role) const {
    return const_cast<BulkColumnChoice*>(this)->column(role);
}

std::optional<BulkColumn>& BulkColumnChoice::column(BulkColumnRole role) {
    switch (role) {
    case BulkColumnRole::file: return file;
    case BulkColumnRole::title: return title;
    case BulkColumnRole::reference: return reference;
    case BulkColumnRole::description: return description;
    case BulkColumnRole::existingFolder: return existingFolder;
    }
    return file;
}

std::optional<BulkMapping> BulkColumnChoice::mapping() const {
    if (!file) return std::nullopt;
    return BulkMapping{*file, title, reference, description, existingFolder};
}

std::optional<BulkColumnRole> BulkColumnChoice::role(const BulkColumn& column) const {
    for (const auto role : allBulkColumnRoles())
        if (this->column(role) == column) return role;
    return std::nullopt;
}

const BulkPlan* BulkMappingState::PlanStatus::countedPlan() const {
    const auto* counted = std::get_if<Counted>(&value);
    return counted ? &counted->plan : nullptr;
}

BulkMappingState::BulkMappingState(BulkSheetPreview sheet)
    : sheet(std::move(sheet)), choice(BulkColumnChoice::guessingFrom(this->sheet.columns)) {
    countPlan();
}

BulkMappingState::BulkMappingState(BulkSheetPreview sheet, const BulkMappingState& previous)
    : sheet(std::move(sheet)), reimport(previous.reimport) {
    bool stillThere = true;
    for (const auto role : allBulkColumnRoles()) {
        const auto& column = previous.choice.column(role);
        if (column && !this->sheet.columns.contains(*column)) stillThere = false;
    }
    choice = stillThere ? previous.choice : BulkColumnChoice::guessingFrom(this->sheet.columns);
    countPlan();
}

void BulkMappingState::setColumn(std::optional<BulkColumn> column, BulkColumnRole role) {
    if (chooseColumn(std::move(column), role)) countPlan();
}

bool BulkMappingState::chooseColumn(std::optional<BulkColumn> column, BulkColumnRole role) {
    auto& current = choice.column(role);
    if (current == column) return false;
    current = std::move(column);
    plan = choice.file ? PlanStatus::counting() : PlanStatus::needsFile();
    return true;
}

std::optional<BulkMapping> BulkMappingState::mapping() const {
    auto mapping = choice.mapping();
    if (mapping && reimport == ReimportMode::skip) mapping->existingFolder.reset();
    return mapping;
}

BulkMappingState::PlanStatus BulkMappingState::countPlan(const BulkSheetPreview& sheet,
                                                         const BulkColumnChoice& choice) {
    const auto mapping = choice.mapping();
    if (!mapping) return PlanStatus::needsFile();
    try {
        return PlanStatus::counted(sheet.planner->plan(*mapping));
    } catch (...) {
        return PlanStatus::failed(QuarloCore::errorDescription(std::current_exception()));
    }
}

} // namespace Quarlo
