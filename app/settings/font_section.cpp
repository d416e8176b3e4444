#include "settings/font_section.h"

#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

namespace {

const QString googleFontsHost = QStringLiteral("fonts.google.com");
const QUrl googleFontsSite(QStringLiteral("https://fonts.google.com/"));

const std::optional<std::string>& fieldOf(const PageFonts& fonts, FontSection::Picker picker) {
    switch (picker) {
    case FontSection::Picker::text: return fonts.text;
    case FontSection::Picker::headings: return fonts.headings;
    case FontSection::Picker::tooltips: return fonts.tooltips;
    }
    return fonts.text;
}

// An entry of a picker, shown in its own face where that font is on this computer, else in
// the application's.
void addChoice(QComboBox* box, const QString& title, const std::optional<std::string>& value, const QString& face) {
    box->addItem(title, value ? QVariant(qText(*value)) : QVariant());
    QFont font = QApplication::font(box);
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) font.setFamilies({face});
    box->setItemData(box->count() - 1, font, Qt::FontRole);
}

} // namespace

FontSection::FontSection(PageModel* page, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : FormSection(tr("Fonts"), parent), page_(page), openURL_(std::move(openURL)) {
    const auto makePicker = [this](Picker which, const QString& label) {
        auto* box = new QComboBox;
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(box, &QComboBox::activated, this, [this, which](int index) { choose(which, index); });
        addRow(label, box);
        return box;
    };
    text_ = makePicker(Picker::text, tr("Text font"));
    headings_ = makePicker(Picker::headings, tr("Heading font"));
    tooltips_ = makePicker(Picker::tooltips, tr("Tooltip font"));

    QHBoxLayout* googleRow = nullptr;
    QWidget* google = controlRow(&googleRow);
    googleRow->addStretch(1);
    googleFontsBusy_ = smallBusyIndicator();
    googleRow->addWidget(googleFontsBusy_, 0, Qt::AlignVCenter);
    googleFonts_ = new QPushButton(tr("Import\u2026"));
    connect(googleFonts_, &QPushButton::clicked, this, &FontSection::askForFamily);
    googleRow->addWidget(googleFonts_, 0, Qt::AlignVCenter);
    addRow(tr("Google Fonts"), google);

    QHBoxLayout* filesRow = nullptr;
    QWidget* files = controlRow(&filesRow);
    fontFiles_ = new QPushButton(tr("Import Font Files\u2026"));
    connect(fontFiles_, &QPushButton::clicked, this, &FontSection::chooseFontFiles);
    filesRow->addWidget(fontFiles_, 0, Qt::AlignVCenter);
    fontFilesBusy_ = smallBusyIndicator();
    filesRow->addWidget(fontFilesBusy_, 0, Qt::AlignVCenter);
    filesRow->addStretch(1);
    remove_ = new QPushButton;
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (page_) page_->removeHostedFont();
    });
    filesRow->addWidget(remove_, 0, Qt::AlignVCenter);
    addRow(files);

    QLabel* footer = addFooterText(
        tr("The heading font is also the font of the player controls, and the tooltip font is the font of their "
           "tooltips. Find a Google Fonts family on %1. When you save, Quarlo copies a font that you import to your "
           "bucket. Anyone can download these files, so import font files only when their licence allows use on the "
           "web.")
            .arg(QStringLiteral("<a href=\"%1\">%2</a>").arg(googleFontsSite.toString(), googleFontsHost)));
    footer->setTextFormat(Qt::RichText);
    footer->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(footer, &QLabel::linkActivated, this, [this](const QString& link) {
        if (openURL_) openURL_(QUrl(link));
    });

    connect(page_, &PageModel::draftChanged, this, &FontSection::update);
    connect(page_, &PageModel::fontReadChanged, this, &FontSection::update);
    update();
}

std::vector<std::optional<std::string>> FontSection::choices(const PageFonts& fonts, Picker picker) {
    std::vector<std::optional<std::string>> result{std::nullopt};
    const auto families = fonts.families();
    for (const auto& family : families) result.emplace_back(family);
    const auto& current = fieldOf(fonts, picker);
    if (current && std::find(families.begin(), families.end(), *current) == families.end()) result.push_back(current);
    return result;
}

QString FontSection::firstChoiceTitle(Picker picker) {
    switch (picker) {
    case Picker::text: return QStringLiteral("Inter");
    case Picker::headings: return tr("Same as text");
    case Picker::tooltips: return tr("Same as heading");
    }
    return {};
}

QStringList FontSection::fontFileFilters() {
    // TrueType and OpenType fonts and collections, then WOFF2 and WOFF.
    return {tr("Fonts (*.ttf *.otf *.ttc *.otc *.woff2 *.woff)")};
}

QComboBox* FontSection::picker(Picker picker) const {
    switch (picker) {
    case Picker::text: return text_;
    case Picker::headings: return headings_;
    case Picker::tooltips: return tooltips_;
    }
    return text_;
}

void FontSection::choose(Picker which, int index) {
    if (!page_) return;
    const auto& fonts = page_->draft().fonts;
    const auto options = choices(fonts, which);
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    PageFontNames names{fonts.text, fonts.headings, fonts.tooltips};
    const auto& chosen = options[static_cast<std::size_t>(index)];
    switch (which) {
    case Picker::text: names.text = chosen; break;
    case Picker::headings: names.headings = chosen; break;
    case Picker::tooltips: names.tooltips = chosen; break;
    }
    page_->setFontNames(names.text, names.headings, names.tooltips);
}

void FontSection::updatePicker(Picker which, const PageFonts& fonts) {
    QComboBox* box = picker(which);
    const QSignalBlocker blocker(box);
    box->clear();
    const auto options = choices(fonts, which);
    // Only the text font's first choice names a font: the pages' own, Inter.
    addChoice(box, firstChoiceTitle(which), std::nullopt, which == Picker::text ? QStringLiteral("Inter") : QString());
    for (std::size_t i = 1; i < options.size(); ++i) addChoice(box, qText(*options[i]), options[i], qText(*options[i]));
    const auto& current = fieldOf(fonts, which);
    const auto found = std::find(options.begin(), options.end(), current);
    box->setCurrentIndex(found == options.end() ? 0 : static_cast<int>(found - options.begin()));
    // The chosen font shows in its face too.
    box->setFont(box->currentData(Qt::FontRole).value<QFont>());
}

void FontSection::update() {
    if (!page_) return;
    const auto& fonts = page_->draft().fonts;
    for (const Picker which : {Picker::text, Picker::headings, Picker::tooltips}) updatePicker(which, fonts);
    const auto& read = page_->fontRead();
    googleFonts_->setEnabled(!read);
    fontFiles_->setEnabled(!read);
    googleFontsBusy_->setVisible(read == PageModel::FontRead::googleFonts);
    fontFilesBusy_->setVisible(read == PageModel::FontRead::fontFiles);
    remove_->setVisible(fonts.hostedFamily.has_value());
    if (fonts.hostedFamily) remove_->setText(tr("Remove %1").arg(qText(*fonts.hostedFamily)));
}

void FontSection::askForFamily() {
    if (prompt_) return;
    auto* prompt = new QDialog(window());
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setWindowTitle(tr("Import a Google Font"));
    prompt->setFixedWidth(360);
    auto* column = new QVBoxLayout(prompt);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* title = new QLabel(prompt->windowTitle());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* message = new QLabel(
        tr("Find a family on %1, and enter its name with the same capitals, for example \u201CSource Serif 4\u201D. "
           "Quarlo downloads the font now. When you save, Quarlo copies it to your bucket, so viewers make no "
           "connection to Google.")
            .arg(googleFontsHost));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    column->addWidget(message);
    promptField_ = new QLineEdit(family_);
    promptField_->setPlaceholderText(tr("Family name"));
    promptField_->setAccessibleName(tr("Family name"));
    column->addWidget(promptField_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    download_ = new QPushButton(tr("Download"));
    download_->setDefault(true);
    buttons->addWidget(download_);
    column->addLayout(buttons);

    const auto follow = [this] { download_->setEnabled(!promptField_->text().trimmed().isEmpty()); };
    connect(promptField_, &QLineEdit::textChanged, prompt, follow);
    follow();
    // The typed name stays for the next time the prompt opens, whichever way it closes.
    connect(promptField_, &QLineEdit::textChanged, this, [this](const QString& text) { family_ = text; });
    connect(cancel, &QPushButton::clicked, prompt, &QDialog::reject);
    connect(download_, &QPushButton::clicked, prompt, [this, prompt] {
        const QString typed = promptField_->text();
        prompt->accept();
        download(typed);
    });
    connect(prompt, &QDialog::finished, this, [this] {
        promptField_ = nullptr;
        download_ = nullptr;
    });
    prompt_ = prompt;
    prompt->open();
    promptField_->setFocus();
}

void FontSection::download(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty() || !page_) return;
    family_ = typed;
    QPointer<FontSection> self(this);
    page_->prepareFont(PageFontSource{PageFontSource::GoogleFonts{name.toStdString()}},
                       PageModel::FontRead::googleFonts, modelText("Cannot Copy the Font"), [self](bool taken) {
                           if (self && taken) self->family_.clear();
                       });
}

void FontSection::chooseFontFiles() {
    if (filePanel_) return;
    auto* panel = new QFileDialog(window(), tr("Import Font Files"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilters(fontFileFilters());
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        if (result != QDialog::Accepted) return;
        std::vector<std::filesystem::path> files;
        for (const QString& file : panel->selectedFiles()) files.emplace_back(file.toStdString());
        importFontFiles(files);
    });
    filePanel_ = panel;
    panel->open();
}

void FontSection::importFontFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty() || !page_) return;
    page_->prepareFont(PageFontSource{PageFontSource::Files{files}}, PageModel::FontRead::fontFiles,
                       modelText("Cannot Copy the Font"));
}

} // namespace Quarlo
