// The design tab of the Site Settings window: the page template section (the template the
// pages use, the import of a custom template file with its review, the export of any template
// to a file, and "Visit Site"), then the fonts and the stylesheets sections. The sections edit
// the page model's draft only; the page settings form around them saves and reverts its design
// half and shows the model's problems.
#pragma once

#include "settings/page_model.h"
#include "settings/page_settings_form.h"
#include "settings/site_settings_context.h"
#include "settings/template_import_review.h"
#include "widgets/form_section.h"

#include <QFileDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace Quarlo {

class FontSection;
class StylesheetsSection;

// Opens an address in the web browser.
using OpenURL = std::function<void(const QUrl&)>;

class TemplateSection : public FormSection {
    Q_OBJECT
public:
    TemplateSection(PageModel* page, OpenURL openURL, QWidget* parent = nullptr);
    // A save panel still open closes with the section, as a cancellation.
    ~TemplateSection() override;

    // The picker's choices and the export menu's built-in ones, in their order.
    static const std::vector<PageTemplateChoice>& pickerChoices();
    static const std::vector<PageTemplateChoice>& builtInChoices();

    QComboBox* templatePicker() const { return picker_; }
    QLabel* customName() const { return customName_; }
    QLabel* customDetail() const { return customDetail_; }
    QPushButton* importButton() const { return import_; }
    QToolButton* exportButton() const { return export_; }
    QMenu* exportMenu() const { return exportMenu_; }
    QProgressBar* exportProgress() const { return exportBusy_; }
    QProgressBar* visitProgress() const { return visitBusy_; }
    QPushButton* visitButton() const { return visit_; }
    QLabel* footerText() const { return footerText_; }

    QFileDialog* importPanel() const { return importPanel_; }
    QFileDialog* exportPanel() const { return exportPanel_; }
    TemplateImportReview* reviewSheet() const { return review_; }

    // What the open panel does with the chosen file.
    void templateFileChosen(const std::filesystem::path& file);
    // What the save panel does: writes the pending export to `file` (none: the user cancelled).
    void exportFileChosen(const std::optional<std::filesystem::path>& file);
    void visitSite();

private:
    void update();
    void updateExportMenu();
    void showImportPanel();
    void showExportPanel();
    void showReview();

    QPointer<PageModel> page_;
    OpenURL openURL_;
    QComboBox* picker_;
    QLabel* customName_;
    QLabel* customDetail_;
    QLabel* customNone_;
    QPushButton* import_;
    QToolButton* export_;
    QMenu* exportMenu_;
    QProgressBar* exportBusy_;
    QProgressBar* visitBusy_;
    QPushButton* visit_;
    QLabel* footerText_;
    bool menuHasCustom_ = false;
    bool menuMade_ = false;

    QPointer<QFileDialog> importPanel_;
    QPointer<QFileDialog> exportPanel_;
    // Whether the open save panel has handed its end to the model.
    bool exportAnswered_ = false;
    QPointer<TemplateImportReview> review_;
};

// The pane: the page settings form of the design half, holding the three sections.
class DesignSettingsView : public QWidget {
    Q_OBJECT
public:
    // Addresses open through the context's `openURL`.
    DesignSettingsView(SiteSettingsContext* context, PageModel* page, QWidget* parent = nullptr);

    PageSettingsForm* form() const { return form_; }
    TemplateSection* templateSection() const { return template_; }
    FontSection* fontSection() const { return fonts_; }
    StylesheetsSection* stylesheetsSection() const { return stylesheets_; }

private:
    PageSettingsForm* form_;
    TemplateSection* template_;
    FontSection* fonts_;
    StylesheetsSection* stylesheets_;
};

} // namespace Quarlo
