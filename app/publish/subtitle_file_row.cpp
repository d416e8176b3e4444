#include "publish/subtitle_file_row.h"

#include "common/formatting.h"
#include "common/text.h"
#include "media/subtitle_file.h"
#include "publish/publish_flow.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QCollator>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <set>

namespace Quarlo {

namespace {

// The current locale's name for a language code, or the code itself.
std::string languageName(const std::string& code) { return languageDisplayName(code, currentLocaleName()); }

// The media layer's subtitle extensions, taken at first use.
const std::vector<std::string>& subtitleExtensions() {
    static const std::vector<std::string> extensions = [] {
        const auto& set = QuarloCore::SubtitleTrack::fileExtensions();
        return std::vector<std::string>(set.begin(), set.end()); // a std::set: ascending
    }();
    return extensions;
}

} // namespace

namespace SubtitleLanguageMenu {

const std::vector<Option>& standardOptions() {
    static const std::vector<Option> options = [] {
        std::vector<Option> made;
        std::set<std::string> seen;
        for (const std::string& code : twoLetterLanguageCodes())
            if (seen.insert(code).second) made.push_back({code, languageName(code)});
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(made.begin(), made.end(), [&](const Option& a, const Option& b) {
            return collator.compare(qText(a.name), qText(b.name)) < 0;
        });
        return made;
    }();
    return options;
}

std::vector<Option> options(const std::string& code) {
    const auto& standard = standardOptions();
    if (std::any_of(standard.begin(), standard.end(), [&](const Option& option) { return option.tag == code; }))
        return standard;
    std::vector<Option> list{{code, languageName(code)}};
    list.insert(list.end(), standard.begin(), standard.end());
    return list;
}

} // namespace SubtitleLanguageMenu

QString cueCountText(int cueCount) {
    if (cueCount == 1) return tr("1 subtitle");
    return tr("%1 subtitles").arg(cueCount);
}

SubtitleFileFields::SubtitleFileFields(const VideoSubtitle& subtitle, std::optional<QString> note, QWidget* control,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = new QVBoxLayout;
    label->setSpacing(1);
    fileName_ = new ElidedLabel(qText(subtitle.file.filename().string()));
    cues_ = secondaryLabel(cueCountText(subtitle.cueCount), false);
    label->addWidget(fileName_);
    label->addWidget(cues_);
    if (note) label->addWidget(secondaryLabel(*note));
    row->addLayout(label, 1);
    language_ = new QComboBox;
    language_->setAccessibleName(tr("Language"));
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& option : SubtitleLanguageMenu::options(subtitle.language))
        language_->addItem(qText(option.name), qText(option.tag));
    language_->setCurrentIndex(language_->findData(qText(subtitle.language)));
    connect(language_, &QComboBox::activated, this,
            [this](int index) { Q_EMIT languageChosen(language_->itemData(index).toString()); });
    row->addWidget(language_, 0, Qt::AlignVCenter);
    if (control) row->addWidget(control, 0, Qt::AlignVCenter);
}

QString SubtitleFileFields::cueText() const { return cues_->text(); }

RemoveSubtitleFileButton::RemoveSubtitleFileButton(std::function<void()> action, QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    setIcon(symbolIcon("minus.circle"));
    setAccessibleName(tr("Remove"));
    setToolTip(tr("Remove these subtitles"));
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
}

SubtitleFileRow::SubtitleFileRow(PublishFlow* workspace, const VideoSubtitle& subtitle, QWidget* parent)
    : SubtitleFileFields(subtitle, std::nullopt,
                         new RemoveSubtitleFileButton([workspace = QPointer<PublishFlow>(workspace), subtitle] {
                             if (workspace) workspace->removeSubtitleFile(subtitle);
                         }),
                         parent) {
    remove_ = findChild<RemoveSubtitleFileButton*>();
    connect(this, &SubtitleFileFields::languageChosen, this,
            [workspace = QPointer<PublishFlow>(workspace), subtitle](const QString& tag) {
                if (workspace) workspace->setSubtitleLanguage(tag.toStdString(), subtitle);
            });
}

AddSubtitlesButton::AddSubtitlesButton(std::function<void(std::vector<std::filesystem::path>)> onChoose,
                                       QWidget* parent)
    : QPushButton(tr("Add Subtitles\u2026"), parent) {
    connect(this, &QPushButton::clicked, this,
            [this, onChoose = std::move(onChoose)] { chooseFiles(true, std::nullopt, onChoose, window()); });
}

QString AddSubtitlesButton::nameFilter() {
    QStringList patterns;
    for (const auto& extension : subtitleExtensions()) patterns << QStringLiteral("*.%1").arg(qText(extension));
    return tr("Subtitles (%1)").arg(patterns.join(QLatin1Char(' ')));
}

void AddSubtitlesButton::chooseFiles(bool allowsMultiple, std::optional<QString> message,
                                     std::function<void(std::vector<std::filesystem::path>)> onChoose,
                                     QWidget* parent) {
    auto* panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::NonModal);
    panel->setFileMode(allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setNameFilter(nameFilter());
    if (message) panel->setWindowTitle(*message);
    QObject::connect(panel, &QFileDialog::filesSelected, panel, [onChoose](const QStringList& files) {
        std::vector<std::filesystem::path> chosen;
        for (const QString& file : files) chosen.emplace_back(file.toStdString());
        if (onChoose) onChoose(std::move(chosen));
    });
    panel->show();
}

} // namespace Quarlo
