#include "library/library_export_flow.h"

#include "common/overloaded.h"
#include "common/text.h"
#include "library/library_refresh_views.h"
#include "widgets/alert_style.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

bool isReading(const std::optional<LibraryModel::Export>& state) {
    return state && std::holds_alternative<LibraryModel::Export::Reading>(state->value);
}

} // namespace

LibraryExportFlow::LibraryExportFlow(LibraryModel* library, QWidget* view,
                                     std::function<void(const std::filesystem::path&)> revealFile)
    : QObject(view), library_(library), view_(view), revealFile_(std::move(revealFile)) {
    waitForWindow_.setInterval(10);
    connect(&waitForWindow_, &QTimer::timeout, this, &LibraryExportFlow::showSavePanel);
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(progressDelayMilliseconds);
    connect(&progressDelay_, &QTimer::timeout, this, [this] {
        if (isReading(library_->exportState())) setShowsProgress(true);
    });
    connect(library_, &LibraryModel::exportChanged, this, &LibraryExportFlow::exportChanged);
    connect(library_, &LibraryModel::exportProgressChanged, this, &LibraryExportFlow::updateSheet);
    // Sheets of the library window, whoever shows them.
    qApp->installEventFilter(this);
    exportChanged();
}

LibraryExportFlow::~LibraryExportFlow() {
    qApp->removeEventFilter(this);
    if (run_) run_->cancel();
    if (sheet_) delete sheet_.data();
    if (panel_) delete panel_.data();
    library_->cancelExport();
    library_->setWindowHasSheet(false);
}

bool LibraryExportFlow::windowHasSheet() const {
    if (!view_) return false;
    QWidget* window = view_->window();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == window || !widget->isVisible() || widget->windowModality() == Qt::NonModal) continue;
        if (widget->parentWidget() && widget->parentWidget()->window() == window) return true;
    }
    return false;
}

bool LibraryExportFlow::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && view_ && widget != view_->window() && widget->parentWidget() &&
            widget->parentWidget()->window() == view_->window()) {
            // Read after the event has taken effect.
            QTimer::singleShot(0, this, [this] { library_->setWindowHasSheet(windowHasSheet()); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void LibraryExportFlow::exportChanged() {
    const auto state = library_->exportState();
    if (state == state_) return;
    const bool wasReading = isReading(state_);
    state_ = state;
    // A change of the export stops what the flow did for the one before.
    waitForWindow_.stop();
    progressDelay_.stop();
    if (run_ && wasReading && !isReading(state)) run_->cancel();
    // The save panel belongs to the choice of a file only.
    if (panel_ && !(state && std::holds_alternative<LibraryModel::Export::ChoosingFile>(state->value))) panel_->close();
    if (!state) {
        setShowsProgress(false);
        return;
    }
    std::visit(Overloaded{
                   [this](const LibraryModel::Export::ChoosingFile&) {
                       setShowsProgress(false);
                       showSavePanel();
                   },
                   [this](const LibraryModel::Export::Reading& reading) {
                       file_ = reading.to;
                       setShowsProgress(false);
                       progressDelay_.start();
                       run_ = library_->runExport();
                   },
                   [this](const LibraryModel::Export::Complete&) {
                       if (sheet_ && sheet_->isVisible()) {
                           // The sheet stays until Done, with the way to the file.
                           updateSheet();
                       } else {
                           library_->dismissCompletedExport();
                       }
                   },
               },
               state->value);
}

void LibraryExportFlow::showSavePanel() {
    if (!library_->exportState() ||
        !std::holds_alternative<LibraryModel::Export::ChoosingFile>(library_->exportState()->value)) {
        waitForWindow_.stop();
        return;
    }
    // The panel waits until the window is shown and has no other sheet.
    if (!view_ || !view_->window()->isVisible() || windowHasSheet()) {
        if (!view_) {
            library_->exportFileChosen(std::nullopt);
            return;
        }
        if (!waitForWindow_.isActive()) waitForWindow_.start();
        return;
    }
    waitForWindow_.stop();
    auto* panel = new QFileDialog(view_->window(), tr("Export CSV"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilter(tr("CSV files (*.csv)"));
    panel->setDefaultSuffix("csv");
    panel->selectFile(QStringLiteral("Quarlo videos.csv"));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            library_->exportFileChosen(std::filesystem::path(files.front().toStdString()));
        else
            library_->exportFileChosen(std::nullopt);
    });
    panel_ = panel;
    panel->open();
}

void LibraryExportFlow::setShowsProgress(bool shows) {
    if (!shows) {
        if (sheet_) sheet_->close();
        return;
    }
    if (!view_) return;
    if (!sheet_) {
        auto* sheet = new QDialog(view_->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setWindowTitle(tr("Exporting CSV"));
        sheet->setFixedWidth(AlertStyle::sheetWidth(280));
        const AlertParts parts = layOutAsAlert(sheet, "tablecells", {}, tr("Exporting CSV"));
        icon_ = parts.symbol;
        doneIcon_ = symbolLabel("checkmark.circle.fill", AlertStyle::symbolSize);
        static_cast<QGridLayout*>(sheet->layout())->addWidget(doneIcon_, 0, 0, 2, 1, Qt::AlignTop);
        title_ = parts.heading;
        progressText_ = secondaryLabel({}, false);
        parts.column->addWidget(progressText_);
        auto* busy = new QProgressBar;
        busy->setObjectName("busy");
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        parts.column->addWidget(busy);
        cancel_ = new QPushButton(tr("Cancel"));
        makeEscapeButton(cancel_);
        connect(cancel_, &QPushButton::clicked, this, [this] { library_->cancelExport(); });
        show_ = new QPushButton(tr("Show in Folder"));
        show_->setAutoDefault(false);
        connect(show_, &QPushButton::clicked, this, [this] {
            if (revealFile_ && file_) revealFile_(*file_);
        });
        done_ = new QPushButton(tr("Done"));
        makeEscapeButton(done_);
        makeReturnButton(done_);
        connect(done_, &QPushButton::clicked, this, [this] { library_->dismissCompletedExport(); });
        for (QPushButton* button : {cancel_, show_, done_}) parts.buttons->addWidget(button);
        // Escape is the sheet's Cancel, or its Done once the file is written.
        connect(sheet, &QDialog::rejected, this, [this] {
            if (library_->exportState() == LibraryModel::Export::complete())
                library_->dismissCompletedExport();
            else
                library_->cancelExport();
        });
        sheet_ = sheet;
    }
    updateSheet();
    sheet_->open();
}

void LibraryExportFlow::updateSheet() {
    if (!sheet_) return;
    const bool complete = library_->exportState() == LibraryModel::Export::complete();
    if (auto* busy = sheet_->findChild<QProgressBar*>("busy")) busy->setVisible(!complete);
    // The symbol says whether the file is written.
    icon_->setVisible(!complete);
    doneIcon_->setVisible(complete);
    title_->setText(complete ? tr("Export Complete") : tr("Exporting CSV"));
    // Where the window manager gives the sheet a title bar, it says what the heading says.
    sheet_->setWindowTitle(title_->text());
    if (complete)
        progressText_->setText(file_ ? qText(file_->filename().string()) : QString());
    else if (const auto& progress = library_->exportProgress())
        progressText_->setText(readProgressText(*progress));
    else
        progressText_->clear();
    progressText_->setVisible(!progressText_->text().isEmpty());
    // While it runs the sheet offers Cancel; once the file is written, the way to it and Done.
    cancel_->setVisible(!complete);
    show_->setVisible(complete && revealFile_ && file_);
    done_->setVisible(complete);
    if (complete) done_->setFocus(Qt::OtherFocusReason);
    sheet_->adjustSize();
}

} // namespace Quarlo
