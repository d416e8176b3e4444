#include "library/library_view.h"

#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "library/library_delegates.h"
#include "library/library_export_flow.h"
#include "library/library_list_model.h"
#include "library/library_model.h"
#include "library/library_publish_bar.h"
#include "library/library_refresh_views.h"
#include "library/library_selection_bar.h"
#include "publish/publish_flow.h"
#include "services/video_details.h"
#include "widgets/banded_style.h"
#include "widgets/form_section.h"
#include "widgets/menu_button.h"
#include "widgets/symbols.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <utility>

namespace Quarlo {

namespace {

// Every library window follows the layout and the order chosen in any of them.
class SharedDisplayChoice : public QObject {
    Q_OBJECT
public:
    static SharedDisplayChoice* instance() {
        static auto* choice = new SharedDisplayChoice(QCoreApplication::instance());
        return choice;
    }
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

QString visibilityTitle(Visibility visibility) { return qText(title(visibility)); }

} // namespace

// --- The list ---

LibraryListView::LibraryListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(&PosterFramer::instance(), &PosterFramer::framed, viewport(), qOverload<>(&QWidget::update));
    PosterFramer::instance().listCame();
}

LibraryListView::~LibraryListView() { PosterFramer::instance().listWent(); }

void LibraryListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && viewMode() == IconMode) {
        setFocus(Qt::MouseFocusReason);
        if (index.isValid()) Q_EMIT tileClicked(index, event->modifiers());
        return;
    }
    if (event->button() == Qt::LeftButton && viewMode() == ListMode && index.isValid() &&
        LibraryRowDelegate::actionsButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        Q_EMIT actionsClicked(index, event->globalPosition().toPoint());
        return;
    }
    QListView::mousePressEvent(event);
}

void LibraryListView::mouseReleaseEvent(QMouseEvent* event) {
    if (viewMode() == IconMode && event->button() == Qt::LeftButton) return;
    QListView::mouseReleaseEvent(event);
}

void LibraryListView::mouseMoveEvent(QMouseEvent* event) {
    // Tiles are not dragged to select.
    if (viewMode() == IconMode && (event->buttons() & Qt::LeftButton)) return;
    QListView::mouseMoveEvent(event);
}

void LibraryListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) return;
    if (viewMode() == ListMode &&
        LibraryRowDelegate::actionsButtonRect(visualRect(index)).contains(event->position().toPoint()))
        return;
    // The first click of the double-click has selected the video.
    Q_EMIT openRequested(index);
}

void LibraryListView::paintEvent(QPaintEvent* event) {
    // Scaling a screen of new posters would hold the window for a few frames: they are
    // framed on image threads, and each arrival paints again.
    BackgroundPosterFraming framing;
    QListView::paintEvent(event);
    // The rows painted asked for their posters; those of rows that left are dropped now.
    if (auto* rows = qobject_cast<LibraryListModel*>(model())) {
        const auto [first, last] = rowsOnScreen();
        rows->setRowsOnScreen(first, last);
    }
}

std::pair<int, int> LibraryListView::rowsOnScreen() const {
    const int count = model() ? model()->rowCount() : 0;
    const int height = viewport()->height();
    // Rows lie in order down the view in both layouts, a line of tiles sharing one height;
    // rows not laid out yet lie below.
    const auto top = [&](int row) {
        const QRect rect = visualRect(model()->index(row, 0));
        return rect.isValid() ? rect.top() : std::numeric_limits<int>::max();
    };
    const auto bottom = [&](int row) {
        const QRect rect = visualRect(model()->index(row, 0));
        return rect.isValid() ? rect.bottom() : std::numeric_limits<int>::max();
    };
    const auto firstWhere = [count](const auto& holds) {
        int low = 0, high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (holds(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    };
    const int first = firstWhere([&](int row) { return bottom(row) >= 0; });
    const int end = firstWhere([&](int row) { return top(row) >= height; });
    return {first, end - 1};
}

bool LibraryListView::isFramingPosters() const { return PosterFramer::instance().isFraming(); }

void LibraryListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT openRequested(currentIndex());
        return;
    }
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        Q_EMIT deleteRequested();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        Q_EMIT selectAllRequested();
        return;
    }
    // The list shows its current video from the moment it takes the focus; while nothing is
    // selected, the first arrow selects that video rather than the one after it.
    const bool arrow = viewMode() == ListMode && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up);
    if (arrow && (event->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier && currentIndex().isValid() &&
        selectionModel() && !selectionModel()->hasSelection()) {
        selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect);
        return;
    }
    QListView::keyPressEvent(event);
}

void LibraryListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Whatever brought the focus (Tab, a click beside the rows, a shortcut), a current video
    // shows: the first of the list when there was none.
    if (!currentIndex().isValid() && model() && model()->rowCount(rootIndex()) > 0 && selectionModel())
        selectionModel()->setCurrentIndex(model()->index(0, 0, rootIndex()), QItemSelectionModel::NoUpdate);
}

// --- The view ---

LibraryView::LibraryView(LibraryViewEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), library_(environment_.library) {
    setMinimumSize(560, 360);
    // In its order from the start: a model that already holds a long listing fills a part per
    // turn, and a new order applies to every row at once.
    model_ = new LibraryListModel(library_, defaultOrder(), this);
    rowDelegate_ = new LibraryRowDelegate(library_, this);
    tileDelegate_ = new LibraryTileDelegate(library_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QWidget;
    buildToolbar(toolbar);
    column->addWidget(toolbar);
    column->addWidget(divider());

    states_ = new QStackedWidget;
    missingPlaceholder_ = new LibraryPlaceholder;
    missingPlaceholder_->show("key.slash", tr("Set Up This Computer"),
                              tr("Quarlo cannot find the R2 API Token of this computer. Set up this computer again, or "
                                 "join the site with a setup code."),
                              tr("Set Up This Computer"));
    connect(missingPlaceholder_, &LibraryPlaceholder::buttonClicked, this, [this] { environment_.flow->setUpAgain(); });
    states_->addWidget(missingPlaceholder_);
    keyringPlaceholder_ = new LibraryPlaceholder;
    connect(keyringPlaceholder_, &LibraryPlaceholder::buttonClicked, this, [this] {
        if (environment_.readCredentialsAgain) environment_.readCredentialsAgain();
    });
    states_->addWidget(keyringPlaceholder_);
    reading_ = new LibraryReadingView(library_);
    states_->addWidget(reading_);
    failedPlaceholder_ = new LibraryPlaceholder;
    connect(failedPlaceholder_, &LibraryPlaceholder::buttonClicked, this, [this] { library_->refresh(); });
    states_->addWidget(failedPlaceholder_);

    content_ = new QWidget;
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    banner_ = new RefreshFailureBanner([this] { library_->refresh(); });
    contentColumn->addWidget(banner_);
    bannerDivider_ = divider();
    contentColumn->addWidget(bannerDivider_);
    listStates_ = new QStackedWidget;
    emptyPlaceholder_ = new LibraryPlaceholder;
    listStates_->addWidget(emptyPlaceholder_);
    noMatchPlaceholder_ = new LibraryPlaceholder;
    listStates_->addWidget(noMatchPlaceholder_);
    list_ = new LibraryListView;
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    // The margins of the tiles are of the list's own background.
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Window, listPalette.color(QPalette::Base));
    list_->setPalette(listPalette);
    list_->setAutoFillBackground(true);
    // Each step of a scroll paints the scroll bar's long groove.
    BandedStyle::apply(list_->verticalScrollBar());
    listStates_->addWidget(list_);
    contentColumn->addWidget(listStates_, 1);
    states_->addWidget(content_);
    column->addWidget(states_, 1);

    bottomBar_ = new QWidget;
    auto* barColumn = new QVBoxLayout(bottomBar_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(divider());
    bars_ = new QStackedWidget;
    bars_->setContentsMargins(24, 12, 24, 12);
    publishBar_ = new LibraryPublishBar(environment_.flow, library_, environment_.openUpload);
    selectionBar_ = new LibrarySelectionBar(library_, [this] { clearSelection(); });
    bars_->addWidget(publishBar_);
    bars_->addWidget(selectionBar_);
    bars_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    barColumn->addWidget(bars_);
    column->addWidget(bottomBar_);

    exportFlow_ = new LibraryExportFlow(library_, this, environment_.revealFile);

    connect(noMatchPlaceholder_, &LibraryPlaceholder::buttonClicked, this, [this] {
        LibraryFilter next = filter_;
        next.visibility.reset();
        // With only a visibility chosen, the button clears only it.
        if (filter_.audioLoudness || filter_.resolution) {
            next.audioLoudness.reset();
            next.resolution.reset();
        }
        setFilter(next);
    });
    connect(list_, &LibraryListView::tileClicked, this,
            [this](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
                clickTile(model_->entry(index.row()).prefix, modifiers);
            });
    connect(list_, &LibraryListView::actionsClicked, this, [this](const QModelIndex& index, const QPoint& at) {
        QMenu* menu = videoActions(model_->entry(index.row()), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(list_, &LibraryListView::openRequested, this, [this](const QModelIndex& index) {
        if (layout_ == Layout::list && selection_.ids.size() != 1) return;
        if (index.isValid()) openIfEditable(model_->entry(index.row()));
    });
    connect(list_, &LibraryListView::deleteRequested, this, &LibraryView::deleteCommand);
    connect(list_, &LibraryListView::selectAllRequested, this, &LibraryView::selectAll);
    connect(list_, &QWidget::customContextMenuRequested, this, &LibraryView::showContextMenu);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncingSelection_ || layout_ != Layout::list) return;
        std::set<std::string> ids;
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
            ids.insert(model_->entry(index.row()).prefix);
        selection_.ids = std::move(ids);
        updateBottomBar();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &LibraryView::visibleRowsChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &LibraryView::visibleRowsChanged);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &LibraryView::visibleRowsChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &LibraryView::visibleRowsChanged);
    // A new value of a selected video changes what the selection bar offers; a poster does not.
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles != QList<int>{Qt::DecorationRole}) updateBottomBar();
            });
    connect(library_, &LibraryModel::listingChanged, this, [this] {
        updateState();
        updateTitle();
    });
    connect(library_, &LibraryModel::refreshFailureChanged, this, &LibraryView::updateState);
    connect(library_, &LibraryModel::bulkChangeChanged, this, &LibraryView::updateBottomBar);
    // A change's indicator is painted in its row.
    connect(library_, &LibraryModel::changesChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(library_, &LibraryModel::problemChanged, this, &LibraryView::showProblem);
    connect(environment_.flow, &PublishFlow::localChanged, this, [this] {
        updateTitle();
        updateState();
    });
    connect(SharedDisplayChoice::instance(), &SharedDisplayChoice::changed, this, &LibraryView::readDefaults);
    list_->viewport()->installEventFilter(this);

    readDefaults();
    updateFilterMenu();
    updateState();
    updateTitle();
    showProblem();
}

LibraryView::~LibraryView() {
    // The export flow's sheets, the model's visibility and the thumbnails kept for the list end
    // with the view.
    delete exportFlow_;
    library_->setVisible(false);
    library_->releaseThumbnails();
}

void LibraryView::buildToolbar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);

    filterButton_ = new MenuButton;
    filterButton_->setText(tr("Filter"));
    filterButton_->setToolTip(
        tr("Show all the videos, or only the videos of one visibility, one audio loudness or one resolution"));
    filterButton_->setPopupMode(QToolButton::InstantPopup);
    filterButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filterMenu_ = new QMenu(filterButton_);
    filterButton_->setMenu(filterMenu_);
    row->addWidget(filterButton_);

    sortButton_ = new MenuButton;
    sortButton_->setText(tr("Sort By"));
    sortButton_->setIcon(symbolIcon("arrow.up.arrow.down"));
    sortButton_->setToolTip(tr("Choose the order of the videos"));
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sortMenu_ = new QMenu(sortButton_);
    sortMenu_->addSection(tr("Sort By"));
    auto* orders = new QActionGroup(sortMenu_);
    for (const LibraryOrder order : allLibraryOrders) {
        QAction* item = sortMenu_->addAction(qText(title(order)));
        item->setCheckable(true);
        item->setData(static_cast<int>(order));
        orders->addAction(item);
        connect(item, &QAction::triggered, this, [this, order] { setSortOrder(order); });
    }
    sortButton_->setMenu(sortMenu_);
    row->addWidget(sortButton_);

    // "View": a pair of buttons of which one is down, as a segmented control.
    auto* segments = new QButtonGroup(bar);
    listButton_ = new QToolButton;
    listButton_->setIcon(symbolIcon("list.bullet"));
    listButton_->setText(tr("List"));
    tilesButton_ = new QToolButton;
    tilesButton_->setIcon(symbolIcon("square.grid.2x2"));
    tilesButton_->setText(tr("Tiles"));
    for (QToolButton* button : {listButton_, tilesButton_}) {
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(tr("Show the videos as a list or as tiles"));
        segments->addButton(button);
        row->addWidget(button);
    }
    connect(listButton_, &QToolButton::clicked, this, [this] { setLayout(Layout::list); });
    connect(tilesButton_, &QToolButton::clicked, this, [this] { setLayout(Layout::tiles); });

    refresh_ = new LibraryRefreshControl(library_);
    row->addWidget(refresh_);
    auto* settings = new QToolButton;
    settings->setIcon(symbolIcon("gearshape"));
    settings->setText(tr("Site Settings"));
    settings->setToolTip(tr("Show the settings of this site"));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(settings, &QToolButton::clicked, this, [this] {
        if (environment_.openSiteSettings) environment_.openSiteSettings();
    });
    row->addWidget(settings);
    row->addStretch(1);

    search_ = new QLineEdit;
    search_->setPlaceholderText(tr("Title, folder or reference"));
    // The clear button's symbol is looked up in the icon theme, which would lengthen the
    // window's first turn by a few milliseconds; the button is needed only once there is text.
    QTimer::singleShot(0, search_, [search = search_] { search->setClearButtonEnabled(true); });
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    search_->setMinimumWidth(220);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        LibraryFilter next = filter_;
        next.query = text.toStdString();
        setFilter(next);
    });
    row->addWidget(search_);
}

void LibraryView::updateFilterMenu() {
    filterMenu_->clear();
    const auto section = [this](const QString& heading, const QString& allTitle, bool noneChosen,
                                std::vector<std::pair<QString, bool>> items, std::function<void(int)> choose) {
        filterMenu_->addSection(heading);
        auto* group = new QActionGroup(filterMenu_);
        QAction* all = filterMenu_->addAction(allTitle);
        all->setCheckable(true);
        all->setChecked(noneChosen);
        group->addAction(all);
        connect(all, &QAction::triggered, this, [choose] { choose(-1); });
        for (std::size_t i = 0; i < items.size(); ++i) {
            QAction* item = filterMenu_->addAction(items[i].first);
            item->setCheckable(true);
            item->setChecked(items[i].second);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [choose, i] { choose(static_cast<int>(i)); });
        }
    };
    std::vector<std::pair<QString, bool>> visibilities;
    for (const Visibility visibility : allVisibilities())
        visibilities.emplace_back(visibilityTitle(visibility), filter_.visibility == visibility);
    section(tr("Visibility"), tr("All Videos"), !filter_.visibility, visibilities, [this](int i) {
        LibraryFilter next = filter_;
        next.visibility = i < 0 ? std::nullopt : std::optional(allVisibilities()[static_cast<std::size_t>(i)]);
        setFilter(next);
    });
    std::vector<std::pair<QString, bool>> loudnesses;
    for (const AudioLoudness loudness : allAudioLoudnesses())
        loudnesses.emplace_back(loudness == AudioLoudness::original ? tr("Original Level") : qText(title(loudness)),
                                filter_.audioLoudness == loudness);
    section(tr("Audio Loudness"), tr("All Levels"), !filter_.audioLoudness, loudnesses, [this](int i) {
        LibraryFilter next = filter_;
        next.audioLoudness = i < 0 ? std::nullopt : std::optional(allAudioLoudnesses()[static_cast<std::size_t>(i)]);
        setFilter(next);
    });
    std::vector<std::pair<QString, bool>> resolutions;
    for (const VideoResolution& resolution : videoResolutionChoices())
        resolutions.emplace_back(QString::number(resolution.height) + "p", filter_.resolution == resolution);
    section(tr("Resolution"), tr("All Resolutions"), !filter_.resolution, resolutions, [this](int i) {
        LibraryFilter next = filter_;
        next.resolution = i < 0 ? std::nullopt : std::optional(videoResolutionChoices()[static_cast<std::size_t>(i)]);
        setFilter(next);
    });
    const bool active = filter_.visibility || filter_.audioLoudness || filter_.resolution;
    filterButton_->setIcon(
        symbolIcon(active ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle"));
    // Without a filled symbol in the theme, the button shows that a filter is on by being down.
    filterButton_->setCheckable(true);
    filterButton_->setChecked(active);
}

LibraryOrder LibraryView::defaultOrder() const {
    const auto& defaults = environment_.defaults;
    if (!defaults) return LibraryOrder::newest;
    return parseLibraryOrder(defaults->value(orderKey).toString().toStdString()).value_or(LibraryOrder::newest);
}

void LibraryView::readDefaults() {
    const auto& defaults = environment_.defaults;
    Layout layout = Layout::list;
    if (defaults && defaults->value(layoutKey).toString() == "tiles") layout = Layout::tiles;
    order_ = defaultOrder();
    model_->setOrder(order_);
    for (QAction* item : sortMenu_->actions())
        if (item->isCheckable()) item->setChecked(item->data().toInt() == static_cast<int>(order_));
    if (layout != layout_ || !shownOnce_) {
        layout_ = layout;
        listButton_->setChecked(layout_ == Layout::list);
        tilesButton_->setChecked(layout_ == Layout::tiles);
        if (layout_ == Layout::list) {
            list_->setViewMode(QListView::ListMode);
            list_->setItemDelegate(rowDelegate_);
            list_->setGridSize({});
            list_->setSpacing(0);
            list_->setMargins({});
            list_->setWrapping(false);
            list_->setFlow(QListView::TopToBottom);
            updateThumbnailSize();
        } else {
            list_->setViewMode(QListView::IconMode);
            list_->setItemDelegate(tileDelegate_);
            list_->setMovement(QListView::Static);
            list_->setResizeMode(QListView::Adjust);
            list_->setWrapping(true);
            list_->setFlow(QListView::LeftToRight);
            list_->setMargins(QMargins(21, 24, 21, 24));
            layoutTiles();
        }
        list_->setUniformItemSizes(true);
        pushSelection();
        shownOnce_ = true;
    }
}

void LibraryView::setLayout(Layout layout) {
    if (environment_.defaults)
        environment_.defaults->setValue(layoutKey, QString(layout == Layout::tiles ? "tiles" : "list"));
    Q_EMIT SharedDisplayChoice::instance()->changed();
}

void LibraryView::setSortOrder(LibraryOrder order) {
    if (environment_.defaults) environment_.defaults->setValue(orderKey, QString::fromUtf8(toString(order)));
    Q_EMIT SharedDisplayChoice::instance()->changed();
}

void LibraryView::updateThumbnailSize() {
    const QSizeF points = layout_ == Layout::tiles
                              ? LibraryTileDelegate::posterSize(tileDelegate_->tileWidth())
                              : QSizeF(LibraryRowDelegate::posterWidth, LibraryRowDelegate::posterHeight);
    const qreal ratio = list_->devicePixelRatioF();
    model_->setThumbnailSize(QSize(static_cast<int>(std::ceil(points.width() * ratio)),
                                   static_cast<int>(std::ceil(points.height() * ratio))));
}

void LibraryView::layoutTiles() {
    if (layout_ != Layout::tiles) return;
    const int available = std::max(200, list_->viewport()->width());
    // Each cell of the grid holds a tile and the 24 points that follow it.
    const int columns = std::max(1, available / (200 + 24));
    const int width = std::clamp((available - 4) / columns - 24, 200, 300);
    tileDelegate_->setTileWidth(width);
    updateThumbnailSize();
    list_->setGridSize(QSize(width + 24, LibraryTileDelegate::tileHeight(width, list_->font()) + 24));
}

void LibraryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTiles();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) layoutTiles();
    // Moved to a screen of another pixel ratio, perhaps.
    if (watched == list_->viewport() && event->type() == QEvent::ScreenChangeInternal) updateThumbnailSize();
    return QWidget::eventFilter(watched, event);
}

void LibraryView::setFilter(LibraryFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    if (search_->text().toStdString() != filter_.query) search_->setText(qText(filter_.query));
    model_->setFilter(filter_);
    updateFilterMenu();
    updateState();
}

std::vector<LibraryEntry> LibraryView::visibleEntries() const { return model_->rows(); }

std::vector<LibraryEntry> LibraryView::selectedEntries() const {
    std::vector<LibraryEntry> selected;
    for (const auto& entry : model_->rows())
        if (selection_.ids.contains(entry.prefix)) selected.push_back(entry);
    return selected;
}

std::optional<LibraryEntry> LibraryView::entryOf(const std::string& prefix) const {
    if (const auto row = model_->indexOf(prefix)) return model_->entry(*row);
    return std::nullopt;
}

void LibraryView::setSelection(LibrarySelection selection) {
    selection_ = std::move(selection);
    pushSelection();
    updateBottomBar();
}

void LibraryView::clearSelection() { setSelection({}); }

void LibraryView::pushSelection() {
    syncingSelection_ = true;
    QItemSelection rows;
    for (const auto& id : selection_.ids)
        if (const auto row = model_->indexOf(id)) rows.select(model_->index(*row), model_->index(*row));
    list_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    if (selection_.anchor)
        if (const auto row = model_->indexOf(*selection_.anchor))
            list_->selectionModel()->setCurrentIndex(model_->index(*row), QItemSelectionModel::NoUpdate);
    syncingSelection_ = false;
}

void LibraryView::clickTile(const std::string& prefix, Qt::KeyboardModifiers modifiers) {
    LibrarySelection next = selection_;
    if (modifiers & Qt::ControlModifier) {
        if (!next.ids.erase(prefix)) next.ids.insert(prefix);
        next.anchor = prefix;
    } else if (modifiers & Qt::ShiftModifier) {
        std::vector<std::string> shown;
        for (const auto& entry : model_->rows()) shown.push_back(entry.prefix);
        next.extend(prefix, shown);
    } else {
        next.ids = {prefix};
        next.anchor = prefix;
    }
    setSelection(std::move(next));
}

void LibraryView::selectAll() {
    LibrarySelection next = selection_;
    for (const auto& entry : model_->rows()) next.ids.insert(entry.prefix);
    setSelection(std::move(next));
}

void LibraryView::visibleRowsChanged() {
    pruneSelection();
    updateState();
}

void LibraryView::pruneSelection() {
    LibrarySelection next;
    for (const auto& id : selection_.ids)
        if (model_->indexOf(id)) next.ids.insert(id);
    if (selection_.anchor && model_->indexOf(*selection_.anchor)) next.anchor = selection_.anchor;
    if (next != selection_)
        setSelection(std::move(next));
    else
        updateBottomBar();
}

bool LibraryView::missingToken() const { return environment_.credentialsMissing && environment_.credentialsMissing(); }

void LibraryView::credentialsChanged() { updateState(); }

LibraryPlaceholder* LibraryView::placeholder() const {
    switch (state_) {
    case State::missingToken: return missingPlaceholder_;
    case State::keyring: return keyringPlaceholder_;
    case State::failed: return failedPlaceholder_;
    case State::empty: return emptyPlaceholder_;
    case State::noMatch: return noMatchPlaceholder_;
    default: return nullptr;
    }
}

void LibraryView::updateState() {
    const auto& listing = library_->listing();
    const auto& failure = library_->refreshFailure();
    State next = State::videos;
    const std::optional<std::string> keyringProblem =
        environment_.credentialsProblem ? environment_.credentialsProblem() : std::nullopt;
    if (missingToken())
        next = State::missingToken;
    else if (keyringProblem)
        next = State::keyring;
    else if (!listing && (!failure || (environment_.credentialsReading && environment_.credentialsReading())))
        next = State::reading;
    else if (!listing)
        next = State::failed;
    else if (listing->entries.empty())
        next = State::empty;
    else if (model_->size() == 0)
        next = State::noMatch;
    state_ = next;
    refresh_->setConfigured(!missingToken());
    bottomBar_->setVisible(next != State::missingToken && next != State::keyring);

    switch (next) {
    case State::missingToken: states_->setCurrentWidget(missingPlaceholder_); break;
    case State::keyring:
        keyringPlaceholder_->show("exclamationmark.triangle", tr("Cannot Read the Keyring"), qText(*keyringProblem),
                                  tr("Try Again"), true);
        states_->setCurrentWidget(keyringPlaceholder_);
        break;
    case State::reading: states_->setCurrentWidget(reading_); break;
    case State::failed:
        failedPlaceholder_->show("exclamationmark.triangle", tr("Cannot Read the Library"), qText(*failure),
                                 tr("Try Again"), true);
        states_->setCurrentWidget(failedPlaceholder_);
        break;
    default: states_->setCurrentWidget(content_); break;
    }
    banner_->setVisible(listing && failure);
    bannerDivider_->setVisible(listing && failure);
    if (failure) banner_->setMessage(qText(*failure));

    if (next == State::empty) {
        emptyPlaceholder_->show("film.stack", tr("Publish Your First Video"),
                                tr("Drop a video here, or click Upload. Each video gets a player page on %1 that you "
                                   "can share.")
                                    .arg(qText(environment_.flow->local().settings.pageHost.name())));
        listStates_->setCurrentWidget(emptyPlaceholder_);
    } else if (next == State::noMatch) {
        const QString query = qText(filter_.query).trimmed();
        if (!filter_.visibility && !filter_.audioLoudness && !filter_.resolution) {
            noMatchPlaceholder_->show("magnifyingglass", tr("No Results for \u201C%1\u201D").arg(query),
                                      tr("Check the spelling or try a new search."));
        } else if (filter_.visibility && !filter_.audioLoudness && !filter_.resolution) {
            const bool isPublic = *filter_.visibility == Visibility::public_;
            const QString lower = QLocale().toLower(visibilityTitle(*filter_.visibility));
            noMatchPlaceholder_->show(
                "line.3.horizontal.decrease.circle", isPublic ? tr("No Public Videos") : tr("No Unlisted Videos"),
                query.isEmpty() ? QString() : tr("No %1 video matches \u201C%2\u201D.").arg(lower, query),
                tr("Show All Videos"));
        } else {
            noMatchPlaceholder_->show("line.3.horizontal.decrease.circle", tr("No Matching Videos"),
                                      query.isEmpty()
                                          ? tr("No video matches the filter.")
                                          : tr("No video matches \u201C%1\u201D and the filter.").arg(query),
                                      tr("Show All Videos"));
        }
        listStates_->setCurrentWidget(noMatchPlaceholder_);
    } else {
        listStates_->setCurrentWidget(list_);
    }
    updateBottomBar();
}

bool LibraryView::showsSelectionBar() const { return library_->bulkChange() || selectedEntries().size() >= 2; }

void LibraryView::updateBottomBar() {
    const auto selected = selectedEntries();
    selectionBar_->setEntries(selected);
    bars_->setCurrentWidget(showsSelectionBar() ? static_cast<QWidget*>(selectionBar_) : publishBar_);
}

QString LibraryView::windowTitleText() const {
    const auto& settings = environment_.flow->local().settings;
    return qText(settings.displayName()) + QStringLiteral(" \u2014 ") + qText(settings.pageAddress());
}

void LibraryView::updateTitle() {
    setWindowTitle(windowTitleText());
    if (isVisible() && window() != this) window()->setWindowTitle(windowTitleText());
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTitle();
    // The list is read again each time the library is shown.
    if (!library_->isVisible()) {
        library_->setVisible(true);
        library_->refresh();
    }
    // Scroll to the selection.
    if (!selection_.ids.empty())
        if (const auto row = model_->indexOf(*selection_.ids.begin()))
            list_->scrollTo(model_->index(*row), QAbstractItemView::PositionAtCenter);
}

void LibraryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) library_->setVisible(false);
}

void LibraryView::openIfEditable(const LibraryEntry& entry) {
    const auto& file = entry.metadataFile.value;
    const bool editable = std::holds_alternative<LibraryEntry::MetadataFile::Valid>(file) ||
                          (std::holds_alternative<LibraryEntry::MetadataFile::Missing>(file) && entry.isComplete);
    if (!editable || library_->changes().contains(entry.prefix)) return;
    openEditor(entry);
}

void LibraryView::openEditor(const LibraryEntry& entry) {
    setSelection(LibrarySelection{{entry.prefix}, entry.prefix});
    if (environment_.openEditor) environment_.openEditor(entry);
}

void LibraryView::choosePoster(const LibraryEntry& entry) {
    imageTarget_ = entry;
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    auto* chooser = new QFileDialog(window(), tr("Use Image"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilter(tr("Images (%1)").arg(patterns.join(' ')));
    chooser->setWindowModality(Qt::WindowModal);
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        const QStringList files = chooser->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            posterFileChosen(std::filesystem::path(files.front().toStdString()));
        else
            posterFileChosen(std::nullopt);
    });
    chooser->open();
}

void LibraryView::posterFileChosen(std::optional<std::filesystem::path> file) {
    if (!imageTarget_ || !file) return;
    library_->changePosterFromFile(*imageTarget_, *file);
}

void LibraryView::confirmDelete(const LibraryEntry& entry) {
    deleting_ = entry;
    auto* box = libraryAlert(QMessageBox::Warning, tr("Delete \u201C%1\u201D?").arg(qText(entry.displayTitle())),
                             tr("Quarlo deletes every file in <code>%1</code>. You cannot undo this.")
                                 .arg(qText(entry.prefix).toHtmlEscaped()),
                             window());
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The dialog ends (and forgets its video) before the button's own signal arrives.
    connect(remove, &QPushButton::clicked, this, [this, entry] { library_->deleteVideo(entry); });
    connect(box, &QDialog::finished, this, [this] { deleting_.reset(); });
    deleteConfirmation_ = box;
    box->open();
}

void LibraryView::deleteCommand() {
    const auto selected = selectedEntries();
    if (selected.size() != 1 || !library_->isIdle(selected.front())) return;
    confirmDelete(selected.front());
}

void LibraryView::showContextMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) return;
    const LibraryEntry& entry = model_->entry(index.row());
    if (layout_ == Layout::list) {
        // The list's context menu applies to its selection: one video, or no menu.
        if (!selection_.ids.contains(entry.prefix)) setSelection(LibrarySelection{{entry.prefix}, selection_.anchor});
        if (selection_.ids.size() != 1) return;
    }
    QMenu* menu = videoActions(entry, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

QMenu* LibraryView::videoActions(const LibraryEntry& entry, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto links = library_->links(entry);
    std::optional<std::string> embed;
    if (const auto& listing = library_->listing()) embed = entry.embedCode(listing->access.site);
    const bool changing = library_->changes().contains(entry.prefix);
    const bool canChange = library_->canChange(entry);
    const auto copy = [](const QString& text) {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };

    QAction* open = menu->addAction(tr("Open Page"));
    open->setEnabled(links && entry.isComplete);
    connect(open, &QAction::triggered, this, [this, links] {
        if (links && environment_.openURL)
            environment_.openURL(QUrl(QString::fromStdString(std::string(links->page.buffer()))));
    });
    QAction* page = menu->addAction(tr("Copy Page URL"));
    page->setEnabled(links.has_value());
    connect(page, &QAction::triggered, this, [links, copy] {
        if (links) copy(QString::fromStdString(std::string(links->page.buffer())));
    });
    QAction* media = menu->addAction(tr("Copy Media URL"));
    media->setEnabled(links.has_value());
    connect(media, &QAction::triggered, this, [links, copy] {
        if (links) copy(QString::fromStdString(std::string(links->media.buffer())));
    });
    QAction* embedItem = menu->addAction(tr("Copy Embed Code"));
    embedItem->setEnabled(embed.has_value());
    connect(embedItem, &QAction::triggered, this, [embed, copy] {
        if (embed) copy(qText(*embed));
    });
    menu->addSeparator();

    const auto& file = entry.metadataFile.value;
    const bool unreadable = std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(file);
    const bool missingIncomplete =
        std::holds_alternative<LibraryEntry::MetadataFile::Missing>(file) && !entry.isComplete;
    QAction* edit = menu->addAction(tr("Edit\u2026"));
    edit->setEnabled(!unreadable && !missingIncomplete && !changing);
    connect(edit, &QAction::triggered, this, [this, entry] { openEditor(entry); });

    QMenu* poster = menu->addMenu(tr("Change Poster"));
    poster->setEnabled(canChange);
    if (links) {
        QAction* frame = poster->addAction(tr("Choose Frame\u2026"));
        frame->setEnabled(entry.isComplete);
        connect(frame, &QAction::triggered, this, [this, entry] { openEditor(entry); });
    }
    QAction* image = poster->addAction(tr("Use Image\u2026"));
    connect(image, &QAction::triggered, this, [this, entry] { choosePoster(entry); });

    QAction* replace = menu->addAction(tr("Replace Video\u2026"));
    replace->setEnabled(environment_.flow->canOpenVideo() && entry.isComplete && canChange);
    connect(replace, &QAction::triggered, this, [this, entry] {
        if (environment_.replaceVideo) environment_.replaceVideo(entry);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(tr("Delete\u2026"));
    remove->setEnabled(library_->isIdle(entry));
    connect(remove, &QAction::triggered, this, [this, entry] { confirmDelete(entry); });
    return menu;
}

void LibraryView::showProblem() {
    const auto& problem = library_->problem();
    if (!problem) {
        if (problemAlert_) problemAlert_->close();
        alertedProblem_.reset();
        return;
    }
    if (alertedProblem_ == problem->id) return;
    if (problemAlert_) {
        problemAlert_->disconnect(this);
        problemAlert_->close();
    }
    alertedProblem_ = problem->id;
    const bool rich = !problem->richMessage.empty();
    auto* box =
        libraryAlert(QMessageBox::Warning, qText(problem->title), qText(rich ? problem->richMessage : problem->message),
                     window(), rich ? Qt::RichText : Qt::AutoText);
    box->addButton(QMessageBox::Ok);
    const std::string id = problem->id;
    // However the alert goes away, the problem goes with it.
    connect(box, &QDialog::finished, this, [this, id] {
        if (library_->problem() && library_->problem()->id == id) library_->setProblem(std::nullopt);
    });
    problemAlert_ = box;
    box->open();
}

} // namespace Quarlo

#include "library_view.moc"
