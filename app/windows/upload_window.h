// The upload window's root: the page of the site's current screen, the drop target for
// videos, subtitle files and spreadsheets, the file importer of "Choose Video…".
#pragma once

#include "publish/publish_page.h"
#include "widgets/page_slot.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <vector>
class QUrl;

namespace Quarlo {

class DropOutline;
class SiteWorkspace;

// Routes dropped files: a first spreadsheet goes to the bulk upload window, anything else to
// the workspace, whose upload window is then opened. Whether the drop was taken.
namespace PublishDropDestination {
bool drop(SiteWorkspace* workspace, const PageEnvironment& environment, const std::vector<QUrl>& urls);
// Whether a drop could be taken now, so that the border shows.
bool canTake(SiteWorkspace* workspace);
} // namespace PublishDropDestination

class UploadView : public QWidget {
    Q_OBJECT
public:
    // The pages show the workspace's publish flow (`environment.flow` is set to it).
    UploadView(SiteWorkspace* workspace, PageEnvironment environment, QWidget* parent = nullptr);
    ~UploadView() override;

    // The page shown now.
    QWidget* page() const { return pages_.page(); }
    bool isDropTargeted() const { return isDropTargeted_; }
    // The importer while "Choose Video…" shows it.
    QFileDialog* importer() const { return importer_; }
    // The window's title: "Upload — " and the site's name.
    QString windowTitleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPage();
    void setDropTargeted(bool targeted);
    void presentImporter();

    QPointer<SiteWorkspace> workspace_;
    PageEnvironment environment_;
    PageSlot pages_{this};
    bool isDropTargeted_ = false;
    QPointer<QFileDialog> importer_;
    DropOutline* border_;
};

} // namespace Quarlo
