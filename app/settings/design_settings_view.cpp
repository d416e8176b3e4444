#include "settings/design_settings_view.h"

#include "common/date_text.h"
#include "common/formatting.h"
#include "common/list_format.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "platform/errors.h"
#include "platform/tasks.h"
#include "settings/font_section.h"
#include "settings/html_template_document.h"
#include "settings/stylesheets_section.h"
#include "settings/template_import_review.h"
#include "widgets/busy_indicator.h"
#include "widgets/menu_button.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

// The panels' filter for the document's content type.
QString htmlFilter() {
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(HTMLTemplateDocument::contentType));
    return type.isValid() ? type.filterString() : tr(HTMLTemplateDocument::fileFilter);
}

} // namespace

const std::vector<PageTemplateChoice>& TemplateSection::pickerChoices() {
    static const std::vector<PageTemplateChoice> choices{PageTemplateChoice::automatic, PageTemplateChoice::light,
                                                         PageTemplateChoice::dark, PageTemplateChoice::custom};
    return choices;
}

const std::vector<PageTemplateChoice>& TemplateSection::builtInChoices() {
    static const std::vector<PageTemplateChoice> choices{PageTemplateChoice::automatic, PageTemplateChoice::light,
                                                         PageTemplateChoice::dark};
    return choices;
}

TemplateSection::TemplateSection(PageModel* page, OpenURL openURL, QWidget* parent)
    : FormSection(tr("Page Template"), parent), page_(page), openURL_(std::move(openURL)) {
    picker_ = new QComboBox;
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto choice : pickerChoices()) picker_->addItem(qText(title(choice)));
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < static_cast<int>(pickerChoices().size()))
            page_->chooseTemplate(pickerChoices()[static_cast<std::size_t>(index)]);
        update();
    });
    addRow(tr("Template"), picker_);

    auto* custom = new QWidget;
    auto* customColumn = new QVBoxLayout(custom);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->setSpacing(2);
    customName_ = new QLabel;
    customName_->setTextFormat(Qt::PlainText);
    customColumn->addWidget(customName_, 0, Qt::AlignRight);
    customDetail_ = secondaryLabel({}, false);
    setFontSize(customDetail_, customDetail_->font().pointSizeF() - 2);
    customColumn->addWidget(customDetail_, 0, Qt::AlignRight);
    customNone_ = secondaryLabel(tr("None"), false);
    customColumn->addWidget(customNone_, 0, Qt::AlignRight);
    addRow(tr("Custom template"), custom);

    QHBoxLayout* row = nullptr;
    QWidget* controls = controlRow(&row);
    import_ = new QPushButton(tr("Import\u2026"));
    connect(import_, &QPushButton::clicked, this, &TemplateSection::showImportPanel);
    row->addWidget(import_);
    export_ = new MenuButton;
    export_->setText(tr("Export"));
    export_->setPopupMode(QToolButton::InstantPopup);
    export_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    exportMenu_ = new QMenu(export_);
    export_->setMenu(exportMenu_);
    row->addWidget(export_);
    exportBusy_ = smallBusyIndicator();
    row->addWidget(exportBusy_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    visitBusy_ = smallBusyIndicator();
    row->addWidget(visitBusy_, 0, Qt::AlignVCenter);
    visit_ = new QPushButton(tr("Visit Site"));
    connect(visit_, &QPushButton::clicked, this, &TemplateSection::visitSite);
    row->addWidget(visit_);
    addRow(controls);

    footerText_ = addFooterText(
        tr("A custom template is an HTML file with %1. To make one, export a built-in template, change it, then import "
           "it. After a save, the pages change on their next load. Visit Site opens the page of the newest video in "
           "your web browser. It shows the saved settings.")
            .arg(qText(conjunctionList(requiredPlaceholderMarkers(), currentLocaleName()))));
    footerText_->setTextFormat(Qt::PlainText);

    connect(page_, &PageModel::draftChanged, this, &TemplateSection::update);
    connect(page_, &PageModel::savedChanged, this, &TemplateSection::update);
    connect(page_, &PageModel::isPreparingExportChanged, this, &TemplateSection::update);
    connect(page_, &PageModel::isFindingPageChanged, this, &TemplateSection::update);
    connect(page_, &PageModel::pendingExportChanged, this, &TemplateSection::showExportPanel);
    connect(page_, &PageModel::importReviewChanged, this, &TemplateSection::showReview);
    update();
    showExportPanel();
    showReview();
}

TemplateSection::~TemplateSection() {
    if (!exportPanel_) return;
    exportAnswered_ = true;
    delete exportPanel_.data();
    if (page_ && page_->pendingExport()) page_->finishExport(std::make_exception_ptr(QuarloCore::CancellationError()));
}

void TemplateSection::update() {
    if (!page_) return;
    const auto& draft = page_->draft();
    const auto chosen = std::find(pickerChoices().begin(), pickerChoices().end(), draft.template_);
    picker_->setCurrentIndex(static_cast<int>(chosen - pickerChoices().begin()));
    if (auto* items = qobject_cast<QStandardItemModel*>(picker_->model()))
        items->item(3)->setEnabled(page_->hasCustomTemplate());

    const auto custom = page_->customTemplate();
    customName_->setVisible(custom.has_value());
    customNone_->setVisible(!custom);
    QString detail;
    if (custom) {
        customName_->setText(custom->fileName ? qText(*custom->fileName) : QStringLiteral("template.html"));
        if (draft.templateFile)
            detail = tr("Not saved");
        else if (custom->imported)
            detail = tr("Imported %1").arg(abbreviatedDateTime(*custom->imported));
    }
    customDetail_->setText(detail);
    customDetail_->setVisible(custom && !detail.isEmpty());

    const bool preparing = page_->isPreparingExport();
    export_->setEnabled(!preparing);
    exportBusy_->setVisible(preparing);
    const bool finding = page_->isFindingPage();
    visit_->setEnabled(!finding);
    visitBusy_->setVisible(finding);
    updateExportMenu();
}

void TemplateSection::updateExportMenu() {
    const bool hasCustom = page_->hasCustomTemplate();
    if (menuMade_ && hasCustom == menuHasCustom_) return;
    exportMenu_->clear();
    const auto item = [this](PageTemplateChoice choice) {
        exportMenu_->addAction(tr("%1 Template\u2026").arg(qText(title(choice))), this, [this, choice] {
            // The export runs to its end even when the pane goes away.
            if (page_) page_->exportTemplate(choice);
        });
    };
    for (const auto choice : builtInChoices()) item(choice);
    if (hasCustom) {
        exportMenu_->addSeparator();
        item(PageTemplateChoice::custom);
    }
    menuHasCustom_ = hasCustom;
    menuMade_ = true;
}

void TemplateSection::showImportPanel() {
    if (importPanel_) return;
    auto* panel = new QFileDialog(window(), tr("Import a Template"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(htmlFilter());
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) templateFileChosen(files.front().toStdString());
    });
    importPanel_ = panel;
    panel->open();
}

void TemplateSection::templateFileChosen(const std::filesystem::path& file) {
    if (page_) page_->importTemplate(file);
}

void TemplateSection::showExportPanel() {
    if (!page_) return;
    const auto& pending = page_->pendingExport();
    if (!pending) {
        if (exportPanel_) {
            exportAnswered_ = true;
            exportPanel_->close();
        }
        return;
    }
    if (exportPanel_) return;
    auto* panel = new QFileDialog(window(), tr("Export the Template"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilter(htmlFilter());
    panel->setDefaultSuffix(QStringLiteral("html"));
    panel->selectFile(qText(pending->fileName));
    exportAnswered_ = false;
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        if (exportAnswered_) return;
        exportAnswered_ = true;
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            exportFileChosen(std::filesystem::path(files.front().toStdString()));
        else
            exportFileChosen(std::nullopt);
    });
    // A panel destroyed without an answer (its window closed) is a cancellation too.
    connect(panel, &QObject::destroyed, this, [this] {
        if (exportAnswered_) return;
        exportAnswered_ = true;
        exportFileChosen(std::nullopt);
    });
    exportPanel_ = panel;
    panel->open();
}

void TemplateSection::exportFileChosen(const std::optional<std::filesystem::path>& file) {
    if (!page_ || !page_->pendingExport()) return;
    if (!file) {
        page_->finishExport(std::make_exception_ptr(QuarloCore::CancellationError()));
        return;
    }
    // The file is written on the core pool; the model hears of the end on the main thread.
    QPointer<PageModel> page = page_;
    QuarloCore::spawn<void>(
        HTMLTemplateDocument::save(page_->pendingExport()->html, *file),
        [page](QuarloCore::Outcome<void> outcome) {
            if (page) page->finishExport(outcome.error);
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void TemplateSection::showReview() {
    if (!page_) return;
    const auto& review = page_->importReview();
    if (!review) {
        if (review_) review_->close();
        return;
    }
    if (review_ && review_->candidate() == *review) return;
    if (review_) review_->close();
    review_ = new TemplateImportReview(page_, *review, window());
    review_->open();
}

void TemplateSection::visitSite() {
    if (!page_) return;
    // The lookup is the model's; the address opens even when the pane has gone meanwhile.
    page_->findPageToVisit([openURL = openURL_](std::optional<boost::urls::url> address) {
        if (address && openURL) openURL(QUrl(QString::fromStdString(std::string(address->buffer())), QUrl::StrictMode));
    });
}

DesignSettingsView::DesignSettingsView(SiteSettingsContext* context, PageModel* page, QWidget* parent)
    : QWidget(parent) {
    QPointer<SiteSettingsContext> held(context);
    const OpenURL openURL = [held](const QUrl& url) {
        if (held && held->openURL) held->openURL(url);
    };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    template_ = new TemplateSection(page, openURL);
    column->addWidget(template_);
    fonts_ = new FontSection(page, openURL);
    column->addWidget(fonts_);
    stylesheets_ = new StylesheetsSection(page);
    column->addWidget(stylesheets_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new PageSettingsForm(context, page, PageDraft::Part::design, content);
    layout->addWidget(form_);
}

} // namespace Quarlo
