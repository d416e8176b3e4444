#include "library/bulk_change_report.h"

#include "common/text.h"

#include <QCoreApplication>

#include <set>

namespace Quarlo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string quoted(const std::string& title) { return "“" + title + "”"; }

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

std::vector<BulkChangeReport::Section> BulkChangeReport::sections() const {
    const bool isDelete = std::holds_alternative<LibraryModel::BulkChange::Delete>(action.value);
    std::vector<Section> sections;
    if (!failures.empty()) {
        const bool one = failures.size() == 1;
        const char* header =
            isDelete ? (one ? "Quarlo could not delete this video:" : "Quarlo could not delete these videos:")
                     : (one ? "Quarlo could not change this video:" : "Quarlo could not change these videos:");
        Section section{tr(header).toStdString(), {}, {}};
        for (const auto& failure : failures) section.items.push_back(quoted(failure.title) + ": " + failure.reason);
        sections.push_back(std::move(section));
    }
    if (!remainingFolders.empty()) {
        const char* header =
            remainingFolders.size() == 1
                ? "This video has a new link, but Quarlo could not delete all of its old folder. Delete "
                  "the old folder in the library, so that the old link cannot work:"
                : "These videos have new links, but Quarlo could not delete all of their old folders. "
                  "Delete the old folders in the library, so that the old links cannot work:";
        Section section{tr(header).toStdString(), {}, {}};
        for (const auto& remaining : remainingFolders)
            section.items.push_back(quoted(remaining.title) + ": " + remaining.folder + " (" + remaining.reason + ")");
        sections.push_back(std::move(section));
    }
    if (!cacheFailures.empty()) {
        const char* header = cacheFailures.size() == 1 ? "The old files of this video can stay in the cache:"
                                                       : "The old files of these videos can stay in the cache:";
        Section section{tr(header).toStdString(), {}, {}};
        std::set<std::string> reasons;
        for (const auto& failure : cacheFailures) reasons.insert(failure.reason);
        for (const auto& failure : cacheFailures)
            section.items.push_back(reasons.size() == 1 ? quoted(failure.title)
                                                        : quoted(failure.title) + ": " + failure.reason);
        if (reasons.size() == 1) section.paragraphs.push_back(*reasons.begin());
        section.paragraphs.push_back(tr("The old links stop working in a few minutes. But Cloudflare can keep copies "
                                        "of the video files for some time, and a person who knows their addresses "
                                        "can still download them.")
                                         .toStdString());
        sections.push_back(std::move(section));
    }
    return sections;
}

std::string BulkChangeReport::message() const {
    std::string message;
    for (const auto& section : sections()) {
        std::string text = section.header;
        for (const auto& line : section.items) text += "\n" + line;
        for (const auto& line : section.paragraphs) text += "\n" + line;
        message += (message.empty() ? "" : "\n\n") + text;
    }
    return message;
}

std::string BulkChangeReport::richMessage() const {
    // 12 points between the sections, 4 under a header, 6 over each paragraph after the list.
    const auto escaped = [](const std::string& text) { return q(text).toHtmlEscaped(); };
    QString html;
    bool first = true;
    for (const auto& section : sections()) {
        html += QStringLiteral("<p style=\"margin-top: %1px; margin-bottom: 4px;\">%2</p>")
                    .arg(first ? 0 : 12)
                    .arg(escaped(section.header));
        first = false;
        html += QStringLiteral("<ul style=\"margin-top: 0px; margin-bottom: 0px; -qt-list-indent: 1;\">");
        for (const auto& item : section.items)
            html += QStringLiteral("<li style=\"margin-bottom: 2px;\">%1</li>").arg(escaped(item));
        html += QStringLiteral("</ul>");
        for (const auto& paragraph : section.paragraphs)
            html += QStringLiteral("<p style=\"margin-top: 6px; margin-bottom: 0px;\">%1</p>").arg(escaped(paragraph));
    }
    return html.toStdString();
}

std::optional<LibraryModel::Problem> BulkChangeReport::problem() const {
    auto heading = title();
    if (!heading) return std::nullopt;
    auto problem = LibraryModel::Problem::make(std::move(*heading), message());
    problem.richMessage = richMessage();
    return problem;
}

} // namespace Quarlo
