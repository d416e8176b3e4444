#include "library/bulk_change_report.h"

#include "common/text.h"

#include <QCoreApplication>

#include <set>

namespace Quarlo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string quoted(const std::string& title) { return "“" + title + "”"; }

template <class List>
std::string joinedLines(const std::string& header, const List& lines) {
    std::string text = header;
    for (const auto& line : lines) text += "\n" + line;
    return text;
}

} // namespace

std::optional<std::string> BulkChangeReport::title() const {
    const bool isDelete = std::holds_alternative<LibraryModel::BulkChange::Delete>(action.value);
    if (!failures.empty()) {
        const auto n = static_cast<qlonglong>(failures.size());
        const auto m = static_cast<qlonglong>(count);
        if (count == 1)
            return (isDelete ? tr("Cannot Delete “%1”") : tr("Cannot Change “%1”"))
                .arg(q(failures.front().title))
                .toStdString();
        return (isDelete ? tr("Cannot Delete %1 of %2 Videos") : tr("Cannot Change %1 of %2 Videos"))
            .arg(n)
            .arg(m)
            .toStdString();
    }
    if (!remainingFolders.empty()) {
        if (remainingFolders.size() == 1)
            return tr("“%1” Has a New Link, but Its Old Folder Remains")
                .arg(q(remainingFolders.front().title))
                .toStdString();
        return tr("%1 Videos Have New Links, but Their Old Folders Remain")
            .arg(static_cast<qlonglong>(remainingFolders.size()))
            .toStdString();
    }
    if (!cacheFailures.empty()) {
        if (cacheFailures.size() == 1)
            return tr("The Old Files of “%1” Can Stay in the Cache").arg(q(cacheFailures.front().title)).toStdString();
        return tr("The Old Files of %1 Videos Can Stay in the Cache")
            .arg(static_cast<qlonglong>(cacheFailures.size()))
            .toStdString();
    }
    return std::nullopt;
}

std::string BulkChangeReport::message() const {
    const bool isDelete = std::holds_alternative<LibraryModel::BulkChange::Delete>(action.value);
    std::vector<std::string> sections;
    if (!failures.empty()) {
        const bool one = failures.size() == 1;
        const char* header =
            isDelete ? (one ? "Quarlo could not delete this video:" : "Quarlo could not delete these videos:")
                     : (one ? "Quarlo could not change this video:" : "Quarlo could not change these videos:");
        std::vector<std::string> lines;
        for (const auto& failure : failures) lines.push_back(quoted(failure.title) + ": " + failure.reason);
        sections.push_back(joinedLines(tr(header).toStdString(), lines));
    }
    if (!remainingFolders.empty()) {
        const char* header =
            remainingFolders.size() == 1
                ? "This video has a new link, but Quarlo could not delete all of its old folder. Delete "
                  "the old folder in the library, so that the old link cannot work:"
                : "These videos have new links, but Quarlo could not delete all of their old folders. "
                  "Delete the old folders in the library, so that the old links cannot work:";
        std::vector<std::string> lines;
        for (const auto& remaining : remainingFolders)
            lines.push_back(quoted(remaining.title) + ": " + remaining.folder + " (" + remaining.reason + ")");
        sections.push_back(joinedLines(tr(header).toStdString(), lines));
    }
    if (!cacheFailures.empty()) {
        const char* header = cacheFailures.size() == 1 ? "The old files of this video can stay in the cache:"
                                                       : "The old files of these videos can stay in the cache:";
        std::set<std::string> reasons;
        for (const auto& failure : cacheFailures) reasons.insert(failure.reason);
        std::vector<std::string> lines;
        for (const auto& failure : cacheFailures)
            lines.push_back(reasons.size() == 1 ? quoted(failure.title)
                                                : quoted(failure.title) + ": " + failure.reason);
        if (reasons.size() == 1) lines.push_back(*reasons.begin());
        lines.push_back(tr("The old links stop working in a few minutes. But Cloudflare can keep copies of the video "
                           "files for some time, and a person who knows their addresses can still download them.")
                            .toStdString());
        sections.push_back(joinedLines(tr(header).toStdString(), lines));
    }
    std::string message;
    for (const auto& section : sections) message += (message.empty() ? "" : "\n\n") + section;
    return message;
}

std::optional<LibraryModel::Problem> BulkChangeReport::problem() const {
    auto heading = title();
    if (!heading) return std::nullopt;
    return LibraryModel::Problem::make(std::move(*heading), message());
}

} // namespace Quarlo
