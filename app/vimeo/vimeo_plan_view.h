// The plan page of the Vimeo sync window: the account's videos with what an import would do to
// each, their search, filter, sort and selection, the folder of downloaded files, the notices,
// and the bottom bar with the counts, the age of the list, the import options and the import
// button.
#pragma once

#include "vimeo/vimeo_plan_filter.h"
#include "vimeo/vimeo_plan_menus.h"
#include "vimeo/vimeo_plan_table.h"
#include "vimeo/vimeo_sync_model.h"
#include "vimeo/vimeo_view_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace Quarlo {

class VimeoPlanView : public QWidget {
    Q_OBJECT
public:
    enum class Pick { file, folder };

    VimeoPlanView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent = nullptr);

    // Draws the page again from the model: a new plan, a changed selection or start refusal.
    void refresh();

    // View state.
    const VimeoPlanFilter& filter() const { return filter_; }
    void setFilter(VimeoPlanFilter filter);
    void setSearchText(const QString& text);
    const std::vector<VimeoEntryComparator>& sortOrder() const { return sortOrder_; }
    void setSortOrder(std::vector<VimeoEntryComparator> order);
    // The shown entries, where the model keeps the plan.
    const VimeoShownEntries::Entries& shownEntries() const { return shown_.entries(); }
    const VimeoShownEntries& shown() const { return shown_; }
    // Opens the chooser for the folder, or for the file of one entry.
    void beginPick(Pick pick, std::optional<VimeoPlanEntry> entry = std::nullopt);

    QLineEdit* searchField() const { return search_; }
    VimeoFilterMenu* filterMenu() const { return filterMenu_; }
    VimeoSelectMenu* selectMenu() const { return selectMenu_; }
    QPushButton* refreshButton() const { return refresh_; }
    VimeoFolderBar* folderBar() const { return folderBar_; }
    std::vector<VimeoPlanNotice*> notices() const;
    VimeoPlanTable* table() const { return table_; }
    // The content of the list area: the table, "No Videos" or the view without matches.
    QWidget* listContent() const { return list_->currentWidget(); }
    // "No Videos", once the plan showed none.
    QWidget* noVideosView() const { return noVideos_; }
    VimeoNoMatchesView* noMatchesView() const { return noMatches_; }
    QLabel* countsLine() const { return counts_; }
    QLabel* readLine() const { return readLine_; }
    QLabel* siteLine() const { return site_; }
    VimeoImportOptionsMenu* importOptionsMenu() const { return options_; }
    QPushButton* importButton() const { return import_; }

private:
    // The plan shown: the model's, read in place (a long plan is not copied).
    const VimeoPlan& plan() const;
    void updateShown();
    void updateReadLine();
    void rebuildNotices(const std::vector<VimeoNotice>& notices);

    QPointer<VimeoSyncModel> sync_;
    VimeoWindowEnvironment environment_;
    VimeoPlanFilter filter_;
    std::vector<VimeoEntryComparator> sortOrder_{{VimeoEntryComparator::Key::date, true}};
    VimeoShownEntries shown_;
    bool isPicking_ = false;

    QLineEdit* search_;
    VimeoFilterMenu* filterMenu_;
    VimeoSelectMenu* selectMenu_;
    QPushButton* refresh_;
    QWidget* folderArea_;
    VimeoFolderBar* folderBar_;
    QVBoxLayout* noticeColumn_;
    std::vector<VimeoNotice> shownNotices_;
    QStackedWidget* list_;
    QWidget* noVideos_ = nullptr;
    VimeoNoMatchesView* noMatches_ = nullptr;
    VimeoPlanTable* table_;
    QLabel* counts_;
    QLabel* readLine_;
    QLabel* site_;
    VimeoImportOptionsMenu* options_;
    QPushButton* import_;
    QTimer readTimer_;
};

} // namespace Quarlo
