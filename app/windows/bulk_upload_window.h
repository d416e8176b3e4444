// The bulk upload window's root: the page of the site's bulk upload phase, the drop target and
// the file chooser of spreadsheets, the watch on another computer's run while the columns are
// mapped, and the window's title.
#pragma once

#include "bulk/batch_run_watch.h"
#include "bulk/bulk_pages.h"
#include "publish/publish_page.h"
#include "widgets/page_slot.h"

#include <QFileDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace Quarlo {

class DropOutline;
class SiteWorkspace;

// Whether a drop can be taken now, and the spreadsheet of a drop: the first file address whose
// extension is one of a spreadsheet's; none when the drop holds none.
bool bulkDropAccepted(SiteWorkspace* workspace);
std::optional<std::filesystem::path> bulkSheetOfDrop(const std::vector<QUrl>& urls);

// The file chooser's filters: CSV and TSV spreadsheets together first, then each kind, then
// every file.
QStringList sheetChooserFilters();

class BulkUploadView : public QWidget {
    Q_OBJECT
public:
    BulkUploadView(SiteWorkspace* workspace, PageEnvironment environment, QWidget* parent = nullptr);
    ~BulkUploadView() override;

    QWidget* page() const { return pages_.page(); }
    // The opening page's text while it shows.
    QString openingLabel() const;
    bool isDropTargeted() const { return isDropTargeted_; }
    // Whether the outline over the content shows (a drag over a page other than the empty one).
    bool showsDropOutline() const;
    // Takes the addresses of a drop; whether it was accepted.
    bool drop(const std::vector<QUrl>& urls);
    void setDropTargeted(bool targeted);
    QFileDialog* chooser() const { return chooser_; }
    // Whether the watch on another computer's run is running.
    bool isWatching() const { return watching_ != nullptr; }
    QString windowTitleText() const;
    QString windowSubtitleText() const;
    const BulkPageEnvironment& pageEnvironment() const { return bulkEnvironment_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPage();
    void refreshRefusal();
    void presentChooser();
    void updateTitle();

    QPointer<SiteWorkspace> workspace_;
    PageEnvironment environment_;
    BulkPageEnvironment bulkEnvironment_;
    PageSlot pages_{this};
    bool isDropTargeted_ = false;
    DropOutline* outline_;
    QPointer<QFileDialog> chooser_;
    std::unique_ptr<BatchRunWatch::Watching> watching_;
};

} // namespace Quarlo
