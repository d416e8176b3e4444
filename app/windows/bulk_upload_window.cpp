#include "windows/bulk_upload_window.h"

#include "bulk/bulk_end_view.h"
#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "common/file_manager.h"
#include "common/text.h"
#include "publish/site_publish_flow.h"
#include "publish/start_view.h"
#include "widgets/drop_target.h"
#include "widgets/file_choosers.h"
#include "workspace/site_workspace.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

bool bulkDropAccepted(SiteWorkspace* workspace) {
    return workspace && workspace->holdsCredentials() && !workspace->bulkUpload()->phase().isRunning();
}

std::optional<std::filesystem::path> bulkSheetOfDrop(const std::vector<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path file = url.toLocalFile().toStdString();
        if (isBulkSheetFile(file)) return file;
    }
    return std::nullopt;
}

BulkUploadView::BulkUploadView(SiteWorkspace* workspace, PageEnvironment environment, QWidget* parent)
    : QWidget(parent), workspace_(workspace), environment_(std::move(environment)) {
    environment_.flow = workspace->flow();
    bulkEnvironment_.bulk = workspace->bulkUpload();
    bulkEnvironment_.site = workspace->flow();
    bulkEnvironment_.pages.openURL = environment_.openURL;
    bulkEnvironment_.revealFile = revealInFileManager;
    bulkEnvironment_.openFile = [](const std::filesystem::path& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qText(file.string())));
    };
    setMinimumSize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The outline's corners are 14 points round at its outer edge.
    outline_ = new DropOutline(this, 14 - 1.5);
    new DropTarget(
        this, [this](bool targeted) { setDropTargeted(targeted); },
        [this](const std::vector<QUrl>& urls) { return drop(urls); });

    BulkUploadModel* bulk = bulkEnvironment_.bulk;
    connect(bulk, &BulkUploadModel::phaseChanged, this, &BulkUploadView::showPage);
    connect(bulk, &BulkUploadModel::isChoosingSheetChanged, this, &BulkUploadView::presentChooser);
    connect(workspace, &SiteWorkspace::credentialsChanged, this, &BulkUploadView::showPage);
    connect(workspace, &SiteWorkspace::localChanged, this, &BulkUploadView::updateTitle);
    // What refuses a start can change while the columns are mapped.
    connect(workspace->flow(), &PublishFlow::screenChanged, this, &BulkUploadView::refreshRefusal);
    connect(workspace, &SiteWorkspace::batchRunningChanged, this, &BulkUploadView::refreshRefusal);
    connect(workspace->batchRunWatch(), &BatchRunWatch::runChanged, this, &BulkUploadView::refreshRefusal);
    showPage();
}

// An open chooser goes first, while this view is whole: its end tells the model, whose change
// reaches this view again.
BulkUploadView::~BulkUploadView() { delete chooser_.data(); }

QString BulkUploadView::windowTitleText() const {
    return tr("Bulk Upload") + QStringLiteral(" \u2014 ") + qText(workspace_->local().settings.displayName());
}

QString BulkUploadView::windowSubtitleText() const {
    const auto sheet = bulkEnvironment_.bulk->input();
    return sheet ? qText(sheet->filename().string()) : QString();
}

void BulkUploadView::updateTitle() {
    if (window() == this || !workspace_) return;
    // The window bar has no subtitle line: the spreadsheet's name follows the title.
    const QString subtitle = windowSubtitleText();
    window()->setWindowTitle(subtitle.isEmpty() ? windowTitleText()
                                                : windowTitleText() + QStringLiteral(" \u2014 ") + subtitle);
}

QString BulkUploadView::openingLabel() const {
    if (!pages_.page()) return {};
    if (auto* label = pages_.page()->findChild<QLabel*>("busyLabel")) return label->text();
    return {};
}

void BulkUploadView::showPage() {
    SiteWorkspace* site = workspace_.data();
    if (!site) return;
    using Phase = BulkUploadModel::Phase;
    const Phase& phase = bulkEnvironment_.bulk->phase();
    const int index = static_cast<int>(phase.value.index());
    const bool hasToken = site->holdsCredentials();
    updateTitle();
    // The watch runs exactly while the mapping page shows.
    const bool mapping = hasToken && phase.get<Phase::Mapping>();
    if (mapping && !watching_) watching_ = site->batchRunWatch()->watch();
    if (!mapping) watching_.reset();

    if (hasToken && pages_.shows(index, 1)) {
        if (auto* view = pages_.as<BulkMappingView>()) return view->setState(phase.get<Phase::Mapping>()->state);
        if (auto* view = pages_.as<BulkRunView>()) return view->setState(phase.get<Phase::Running>()->state);
    }
    QWidget* page = nullptr;
    if (!hasToken) {
        page = new MissingTokenView(environment_);
    } else if (phase.get<Phase::Empty>()) {
        auto* empty = new BulkEmptyView(bulkEnvironment_.bulk);
        empty->setDropTargeted(isDropTargeted_);
        page = empty;
    } else if (const auto* opening = phase.get<Phase::Opening>()) {
        page = busyIndicator(openingText(opening->input));
    } else if (const auto* unreadable = phase.get<Phase::Unreadable>()) {
        page = new BulkProblemView(bulkEnvironment_.bulk, unreadable->problem);
    } else if (const auto* failed = phase.get<Phase::Failed>()) {
        page = new BulkProblemView(bulkEnvironment_.bulk, failed->problem);
    } else if (const auto* map = phase.get<Phase::Mapping>()) {
        page = new BulkMappingView(bulkEnvironment_, map->state);
    } else if (const auto* running = phase.get<Phase::Running>()) {
        page = new BulkRunView(bulkEnvironment_, running->state);
    } else if (const auto* ended = phase.get<Phase::Ended>()) {
        page = new BulkEndView(bulkEnvironment_, ended->state);
    }
    pages_.replace(page, index, hasToken ? 1 : 0);
    setDropTargeted(isDropTargeted_);
}

void BulkUploadView::refreshRefusal() {
    if (auto* view = pages_.as<BulkMappingView>()) view->refresh();
}

bool BulkUploadView::showsDropOutline() const { return !outline_->isHidden(); }

void BulkUploadView::setDropTargeted(bool targeted) {
    isDropTargeted_ = targeted;
    const bool highlight = targeted && bulkDropAccepted(workspace_.data());
    if (auto* empty = pages_.as<BulkEmptyView>()) {
        empty->setDropTargeted(highlight);
        outline_->hide();
        return;
    }
    outline_->setVisible(highlight);
    outline_->raise();
}

bool BulkUploadView::drop(const std::vector<QUrl>& urls) {
    if (!bulkDropAccepted(workspace_.data())) return false;
    const auto sheet = bulkSheetOfDrop(urls);
    if (!sheet) return false;
    bulkEnvironment_.bulk->open(*sheet);
    return true;
}

void BulkUploadView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTitle();
    presentChooser();
}

QStringList sheetChooserFilters() {
    // First the kinds of sheet together, as the window's text offers them; then each alone. A
    // type names only the names of sheets that open (plain text has "*.asc" and "*,v" besides).
    const QMimeDatabase database;
    QStringList sheetPatterns;
    for (const std::string& extension : bulkSheetExtensions())
        sheetPatterns.push_back(QStringLiteral("*.") + qText(extension));
    QStringList patterns;
    QStringList each;
    for (const std::string& type : bulkSheetContentTypes()) {
        const QMimeType mime = database.mimeTypeForName(qText(type));
        if (!mime.isValid()) continue;
        QStringList own;
        for (const QString& pattern : mime.globPatterns())
            if (sheetPatterns.contains(pattern)) own.push_back(pattern);
        if (own.isEmpty()) continue;
        patterns += own;
        each.push_back(QStringLiteral("%1 (%2)").arg(mime.comment(), own.join(QLatin1Char(' '))));
    }
    patterns.removeDuplicates();
    QStringList filters{QObject::tr("CSV and TSV Spreadsheets (%1)").arg(patterns.join(QLatin1Char(' ')))};
    filters += each;
    filters.push_back(QFileDialog::tr("All Files (*)"));
    return filters;
}

void BulkUploadView::presentChooser() {
    BulkUploadModel* bulk = bulkEnvironment_.bulk;
    if (!bulk->isChoosingSheet() || chooser_ || !isVisible() || !workspace_ || !workspace_->holdsCredentials()) return;
    auto* chooser = new QFileDialog(this, tr("Choose Spreadsheet\u2026"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = sheetChooserFilters();
    chooser->setNameFilters(filters);
    chooser->selectNameFilter(filters.front());
    connect(chooser, &QFileDialog::fileSelected, this, [bulk = QPointer<BulkUploadModel>(bulk)](const QString& file) {
        if (bulk) bulk->open(file.toStdString());
    });
    connect(chooser, &QObject::destroyed, this, [bulk = QPointer<BulkUploadModel>(bulk)] {
        if (bulk) bulk->setChoosingSheet(false);
    });
    chooser_ = chooser;
    openAboveItsWindow(chooser);
}

} // namespace Quarlo
