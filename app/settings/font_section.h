// The "Fonts" section of the design pane: the text, heading and tooltip fonts of the pages,
// chosen among the hosted family and the stylesheets' families, and the hosted font brought in
// from Google Fonts or from font files, or removed. It edits the draft's fonts only.
#pragma once

#include "settings/page_model.h"
#include "widgets/form_section.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Quarlo {

class FontSection : public FormSection {
    Q_OBJECT
public:
    enum class Picker { text, headings, tooltips };

    // `openURL` opens an address in the web browser.
    FontSection(PageModel* page, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    // The choices of a picker as they stand: the first one absent, then the families on offer,
    // then the current name when it is not on offer.
    static std::vector<std::optional<std::string>> choices(const PageFonts& fonts, Picker picker);
    // The first choice's title: "Inter", "Same as text", "Same as heading".
    static QString firstChoiceTitle(Picker picker);
    // The file filter of the open panel for font files.
    static QStringList fontFileFilters();

    QComboBox* picker(Picker picker) const;
    // Chooses the picker's entry at `index` as the user would.
    void choose(Picker picker, int index);
    QPushButton* googleFontsButton() const { return googleFonts_; }
    QPushButton* fontFilesButton() const { return fontFiles_; }
    QPushButton* removeButton() const { return remove_; }
    QProgressBar* googleFontsProgress() const { return googleFontsBusy_; }
    QProgressBar* fontFilesProgress() const { return fontFilesBusy_; }

    // The Google Fonts prompt while it is shown: its field and its buttons.
    QDialog* prompt() const { return prompt_; }
    QLineEdit* promptField() const { return promptField_; }
    QPushButton* downloadButton() const { return download_; }
    // The family name that the prompt shows when it opens.
    const QString& family() const { return family_; }
    void askForFamily();
    // What the prompt's "Download" does with `typed`.
    void download(const QString& typed);

    QFileDialog* fontFilePanel() const { return filePanel_; }
    void chooseFontFiles();
    // What the open panel's end does with the chosen files.
    void importFontFiles(const std::vector<std::filesystem::path>& files);

private:
    void update();
    void updatePicker(Picker picker, const PageFonts& fonts);

    QPointer<PageModel> page_;
    std::function<void(const QUrl&)> openURL_;
    QComboBox* text_;
    QComboBox* headings_;
    QComboBox* tooltips_;
    QPushButton* googleFonts_;
    QProgressBar* googleFontsBusy_;
    QPushButton* fontFiles_;
    QProgressBar* fontFilesBusy_;
    QPushButton* remove_;

    QString family_;
    QPointer<QDialog> prompt_;
    QLineEdit* promptField_ = nullptr;
    QPushButton* download_ = nullptr;
    QPointer<QFileDialog> filePanel_;
};

} // namespace Quarlo
