// The content of a site's library window: the videos as a list or as tiles, the window's state
// (no R2 token on this computer, reading, failed reading, an empty library, nothing matching,
// the videos), its toolbar with search, filter, order, layout and refresh, the selection with
// the selection bar or the publish bar below, the actions of one video, and the confirmations
// and alerts that belong to the whole library.
#pragma once

#include "common/user_defaults.h"
#include "library/library_filter.h"
#include "library/library_order.h"
#include "library/library_selection.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Quarlo {

class LibraryExportFlow;
class LibraryListModel;
class LibraryModel;
class LibraryPlaceholder;
class LibraryPublishBar;
class LibraryReadingView;
class LibraryRefreshControl;
class LibraryRowDelegate;
class LibrarySelectionBar;
class LibraryTileDelegate;
class PublishFlow;
class RefreshFailureBanner;

// What the library view shows and the ways out of it, given by the window's root.
struct LibraryViewEnvironment {
    LibraryModel* library = nullptr;
    // The site's publish flow: its record, its screen, whether a batch runs, "Set Up This Computer".
    PublishFlow* flow = nullptr;
    std::shared_ptr<UserDefaults> defaults;
    // Whether this computer lacks the site's R2 credentials (stored or read count as present).
    std::function<bool()> credentialsMissing;
    // Whether the credentials are still being read from the keyring (the list waits).
    std::function<bool()> credentialsReading;
    // Why the keyring could not be read (what to start or unlock); none when it could.
    std::function<std::optional<std::string>()> credentialsProblem;
    // The "Try Again" of that problem: reads the keyring again.
    std::function<void()> readCredentialsAgain;
    // Opens the edit window of the video (or brings it to the front).
    std::function<void(const LibraryEntry&)> openEditor;
    std::function<void()> openUpload;
    std::function<void()> openSiteSettings;
    // Asks for a new file of the video and hands it to the upload window.
    std::function<void(const LibraryEntry&)> replaceVideo;
    std::function<void(const QUrl&)> openURL;
    // Shows the file in the file manager (an exported CSV file).
    std::function<void(const std::filesystem::path&)> revealFile;
};

// The one list of the library window, in list mode (rows) or icon mode (tiles).
class LibraryListView : public QListView {
    Q_OBJECT
public:
    explicit LibraryListView(QWidget* parent = nullptr);
    ~LibraryListView() override;
    void setMargins(const QMargins& margins) { setViewportMargins(margins); }
    // Whether posters painted are still being framed (their placeholders stand in until a
    // paint that follows on its own).
    bool isFramingPosters() const;
    // The first and last rows on screen, whole or in part (last < first: none).
    std::pair<int, int> rowsOnScreen() const;

Q_SIGNALS:
    // A click on a tile, with the modifiers held (tile mode only).
    void tileClicked(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    // A click on a row's actions button (list mode only).
    void actionsClicked(const QModelIndex& index, const QPoint& globalPosition);
    void openRequested(const QModelIndex& index);
    void deleteRequested();
    void selectAllRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class LibraryView : public QWidget {
    Q_OBJECT
public:
    enum class Layout { list, tiles };
    // The window's states, in order of precedence.
    enum class State { missingToken, keyring, reading, failed, empty, noMatch, videos };

    static constexpr const char* layoutKey = "libraryLayout";
    static constexpr const char* orderKey = "libraryOrder";

    explicit LibraryView(LibraryViewEnvironment environment, QWidget* parent = nullptr);
    ~LibraryView() override;

    // --- What the view shows ---
    State state() const { return state_; }
    Layout layout() const { return layout_; }
    LibraryOrder sortOrder() const { return order_; }
    const LibraryFilter& filter() const { return filter_; }
    const LibrarySelection& selection() const { return selection_; }
    // The shown videos in the shown order.
    std::vector<LibraryEntry> visibleEntries() const;
    std::vector<LibraryEntry> selectedEntries() const;
    // "Name — page address".
    QString windowTitleText() const;

    // --- What the user does ---
    void setLayout(Layout layout);
    void setSortOrder(LibraryOrder order);
    void setFilter(LibraryFilter filter);
    void setSelection(LibrarySelection selection);
    void clearSelection();
    // A click on the tile of `prefix` with the modifiers held.
    void clickTile(const std::string& prefix, Qt::KeyboardModifiers modifiers);
    void openIfEditable(const LibraryEntry& entry);
    void openEditor(const LibraryEntry& entry);
    void choosePoster(const LibraryEntry& entry);
    void confirmDelete(const LibraryEntry& entry);
    void deleteCommand();
    void selectAll();
    // The actions menu of one video, built now (the caller owns it).
    QMenu* videoActions(const LibraryEntry& entry, QWidget* parent = nullptr);
    // The poster chooser's answer.
    void posterFileChosen(std::optional<std::filesystem::path> file);
    // The site's credentials changed.
    void credentialsChanged();

    // --- Parts, for the window's root and for tests ---
    LibraryListModel* listModel() const { return model_; }
    LibraryListView* list() const { return list_; }
    LibraryRowDelegate* rowDelegate() const { return rowDelegate_; }
    LibraryTileDelegate* tileDelegate() const { return tileDelegate_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* filterButton() const { return filterButton_; }
    QMenu* filterMenu() const { return filterMenu_; }
    QMenu* sortMenu() const { return sortMenu_; }
    LibraryRefreshControl* refreshControl() const { return refresh_; }
    LibraryReadingView* readingView() const { return reading_; }
    RefreshFailureBanner* failureBanner() const { return banner_; }
    LibraryPlaceholder* placeholder() const;
    QWidget* bottomBar() const { return bottomBar_; }
    LibraryPublishBar* publishBar() const { return publishBar_; }
    LibrarySelectionBar* selectionBar() const { return selectionBar_; }
    bool showsSelectionBar() const;
    LibraryExportFlow* exportFlow() const { return exportFlow_; }
    QMessageBox* deleteConfirmation() const { return deleteConfirmation_; }
    QMessageBox* problemAlert() const { return problemAlert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* bar);
    void updateState();
    void updateFilterMenu();
    void updateBottomBar();
    void updateTitle();
    void visibleRowsChanged();
    void pruneSelection();
    void pushSelection();
    void layoutTiles();
    // Tells the list model the size in device pixels its thumbnails are shown at.
    void updateThumbnailSize();
    void showProblem();
    void showContextMenu(const QPoint& position);
    void readDefaults();
    // The order the user chose last, from the defaults.
    LibraryOrder defaultOrder() const;
    std::optional<LibraryEntry> entryOf(const std::string& prefix) const;
    bool missingToken() const;

    LibraryViewEnvironment environment_;
    LibraryModel* library_;
    Layout layout_ = Layout::list;
    LibraryOrder order_ = LibraryOrder::newest;
    LibraryFilter filter_;
    LibrarySelection selection_;
    State state_ = State::reading;
    std::optional<LibraryEntry> imageTarget_;
    std::optional<LibraryEntry> deleting_;
    bool syncingSelection_ = false;
    bool shownOnce_ = false;

    LibraryListModel* model_;
    LibraryListView* list_;
    LibraryRowDelegate* rowDelegate_;
    LibraryTileDelegate* tileDelegate_;
    QLineEdit* search_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QToolButton* listButton_ = nullptr;
    QToolButton* tilesButton_ = nullptr;
    LibraryRefreshControl* refresh_ = nullptr;
    QStackedWidget* states_;
    LibraryPlaceholder* missingPlaceholder_;
    LibraryPlaceholder* keyringPlaceholder_;
    LibraryReadingView* reading_;
    LibraryPlaceholder* failedPlaceholder_;
    QWidget* content_;
    RefreshFailureBanner* banner_;
    QWidget* bannerDivider_;
    QStackedWidget* listStates_;
    LibraryPlaceholder* emptyPlaceholder_;
    LibraryPlaceholder* noMatchPlaceholder_;
    QWidget* bottomBar_;
    QStackedWidget* bars_;
    LibraryPublishBar* publishBar_;
    LibrarySelectionBar* selectionBar_;
    LibraryExportFlow* exportFlow_;
    QPointer<QMessageBox> deleteConfirmation_;
    QPointer<QMessageBox> problemAlert_;
    std::optional<std::string> alertedProblem_;
};

} // namespace Quarlo
