// The two forms of a video in the library window's list: the row of the list layout and the
// tile of the tile layout, each painted by a delegate over LibraryListModel.
#pragma once

#include "library/bounded_cache.h"
#include "library/library_badges.h"
#include "library/library_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

// The fonts of a row or tile made from the view's font, and their metrics, kept while that
// font stays.
struct LibraryFonts {
    explicit LibraryFonts(const QFont& base);
    QFont base;
    QFont headline;
    QFont callout;
    QFont monospaced;
    QFontMetrics headlineMetrics;
    QFontMetrics calloutMetrics;
    QFontMetrics monospacedMetrics;
    // The unrounded heights of their lines.
    qreal headlineLine;
    qreal calloutLine;
    qreal monospacedLine;
    qreal headlineAscent; // unrounded
};

// The shaped texts of the rows or tiles by prefix: a long scroll makes the texts of every
// video it passes, and those of the videos used longest ago go.
template <class Text>
using LibraryTextCache = BoundedCache<Text, 2'000>;

// Poster, title with badges over a line of details, the running change, the actions button.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LibraryRowDelegate(LibraryModel* library, QObject* parent = nullptr);
    // The shaped texts are freed over the next turns of the event loop.
    ~LibraryRowDelegate() override;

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
    // The texts of a row, shaped once: painting a scrolling list shapes no text again.
    struct RowText {
        explicit RowText(LibraryEntry made) : entry(std::move(made)) {}
        LibraryEntry entry; // what the texts were made from
        int titleRoom = -1;
        QString title; // cut to the room
        QStaticText titleText;
        int titleWidth = 0;
        std::vector<Piece> pieces;
        std::vector<QStaticText> pieceTexts;
        std::vector<int> pieceWidths;
    };
    const LibraryFonts& fonts(const QFont& base) const;
    const RowText& rowText(const LibraryEntry& entry, int titleRoom, const QFont& base) const;

    LibraryModel* library_;
    mutable std::unique_ptr<LibraryFonts> fonts_;
    mutable LibraryTextCache<RowText> texts_;
};

// A 16:9 poster with its badges on the image, a dimmed layer with the running change, the
// accent ring of a selected tile, and the title below in at most two lines.
class LibraryTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LibraryTileDelegate(LibraryModel* library, QObject* parent = nullptr);
    // The laid out titles are freed over the next turns of the event loop.
    ~LibraryTileDelegate() override;

    // The width of a tile; the grid sets it from the columns that fit.
    void setTileWidth(int width) { tileWidth_ = width; }
    int tileWidth() const { return tileWidth_; }
    static int tileHeight(int width, const QFont& font);
    // The size of the poster of a tile `width` wide, in points.
    static QSizeF posterSize(int width) { return {width - 6.0, (width - 6) * 9.0 / 16.0}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The title's lines of a tile, laid out once per title and width.
    struct TileText {
        QString title;
        int width = -1;
        std::vector<QStaticText> lines;
    };
    const LibraryFonts& fonts(const QFont& base) const;
    const TileText& tileText(const LibraryEntry& entry, int width, const QFont& base) const;

    LibraryModel* library_;
    int tileWidth_ = 240;
    mutable std::unique_ptr<LibraryFonts> fonts_;
    mutable LibraryTextCache<TileText> texts_;
};

} // namespace Quarlo
