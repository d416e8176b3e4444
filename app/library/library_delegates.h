// The two forms of a video in the library window's list: the row of the list layout and the
// tile of the tile layout, each painted by a delegate over LibraryListModel.
#pragma once

#include "library/library_badges.h"
#include "library/library_model.h"

#include <QStyledItemDelegate>

namespace Quarlo {

// Poster, title with badges over a line of details, the running change, the actions button.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LibraryRowDelegate(LibraryModel* library, QObject* parent = nullptr);

    static constexpr int posterWidth = 96;
    static constexpr int posterHeight = 54;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the actions button ("Actions for this video") of a row in `rect` sits.
    static QRect actionsButtonRect(const QRect& rect);
    // The details line of an entry: its pieces in order, each with its help (may be empty).
    struct Piece {
        QString text;
        QString help;
        bool monospaced = false;
        bool isSeparator = false;
    };
    static std::vector<Piece> details(const LibraryEntry& entry);

private:
    LibraryModel* library_;
};

// A 16:9 poster with its badges on the image, a dimmed layer with the running change, the
// accent ring of a selected tile, and the title below in at most two lines.
class LibraryTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LibraryTileDelegate(LibraryModel* library, QObject* parent = nullptr);

    // The width of a tile; the grid sets it from the columns that fit.
    void setTileWidth(int width) { tileWidth_ = width; }
    int tileWidth() const { return tileWidth_; }
    static int tileHeight(int width, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    LibraryModel* library_;
    int tileWidth_ = 240;
};

} // namespace Quarlo
