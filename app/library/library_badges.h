// What the library shows of one video wherever it lists it: the poster thumbnail in a rounded
// frame (a placeholder until it is loaded), the badges of an incomplete, undescribed, unreadable
// or unlisted video, and the label of a change running on it. Painted, so that a list of many
// videos needs no widget per video.
#pragma once

#include "library/bounded_cache.h"
#include "library/library_model.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QPainter;
class QPalette;

namespace Quarlo {

namespace LibraryBadges {

// Where the badges sit: in a row of text, or over the poster image.
enum class Placement { inline_, onImage };

struct Badge {
    enum class Kind { state, unlisted };
    Kind kind = Kind::state;
    QString title;              // upper case; empty for the unlisted icon
    std::optional<QColor> tint; // none: secondary (inline) or white (on the image)
    QString help;
};

// The badges of an entry, in order: "Incomplete", then by its video.json the unlisted icon,
// "No details" or "Unreadable" (whose help is the reason as it is).
std::vector<Badge> of(const LibraryEntry& entry);
// The font of the badges' titles.
QFont font(const QFont& base);
// The size of one badge.
QSize size(const Badge& badge, const QFont& base);
// Paints the badges from `origin` (top left), 4 points apart; gives the rectangle of each.
std::vector<QRect> paint(QPainter* painter, QPoint origin, const std::vector<Badge>& badges, Placement placement,
                         const QPalette& palette, const QFont& base);

} // namespace LibraryBadges

// Paints what `paint` paints into `rect` (given it in the picture's own coordinates) from a
// picture kept under `key` and the rectangle's size, made on first use.
void paintCached(QPainter* painter, const QRectF& rect, const QString& key,
                 const std::function<void(QPainter*, const QRectF&)>& paint);

// While one lives on the main thread, paintLibraryPoster frames a new poster on an image
// thread and paints its placeholder meanwhile; PosterFramer says when the poster is framed, and
// the next paint copies it. A list that paints a screen of new posters so never scales them
// itself. Without one, a poster is framed where it is painted.
class BackgroundPosterFraming {
public:
    BackgroundPosterFraming();
    ~BackgroundPosterFraming();
    BackgroundPosterFraming(const BackgroundPosterFraming&) = delete;
    BackgroundPosterFraming& operator=(const BackgroundPosterFraming&) = delete;

private:
    BackgroundPosterFraming* outer_;
};

// The framed posters, those painted lately (several screens of tiles), and the posters being
// framed away from the main thread. Main thread only.
class PosterFramer : public QObject {
    Q_OBJECT
public:
    // How many bytes of pictures are kept: several screens of the largest tiles on a screen of
    // two device pixels per point.
    static constexpr std::size_t keptPictureBytes = std::size_t{32} << 20;

    struct PictureBytes {
        std::size_t operator()(const QPixmap& picture) const {
            return static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) *
                   static_cast<std::size_t>(picture.depth()) / 8;
        }
    };

    static PosterFramer& instance();
    bool isFraming() const { return !framing_.empty(); }
    // The picture kept under `key`, now the one used last; null when there is none.
    const QPixmap* picture(const QString& key) { return pictures_.find(key.toStdString()); }
    void keep(const QString& key, QPixmap picture) { pictures_.put(key.toStdString(), std::move(picture)); }
    // What the kept pictures weigh, in bytes.
    std::size_t keptBytes() const { return pictures_.weight(); }

    // A list that paints framed posters came, or went: the pictures go with the last one, and
    // are framed again for the next.
    void listCame() { ++lists_; }
    void listWent();
    // Frames `thumbnail` into the picture kept under `key` (of size, place and pixel ratio),
    // unless that one is on its way already.
    void frame(const QString& key, const QImage& thumbnail, const QRectF& local, qreal ratio, qreal cornerRadius,
               const QColor& outline);

Q_SIGNALS:
    // A poster's picture is kept: a paint now copies it.
    void framed();

private:
    PosterFramer() = default;
    // Not in the pixmap cache, whose room a screen of large tiles would overflow: each arrival
    // would push out a poster on screen, framed again for the next paint, without end.
    BoundedCache<QPixmap, keptPictureBytes, PictureBytes> pictures_;
    std::set<QString> framing_;
    int lists_ = 0;
};

// Fills `rect` with the thumbnail cropped to fill, or the placeholder ("photo" when the entry
// records a poster, else "film"), clipped to a rounded rectangle with a thin outline.
void paintLibraryPoster(QPainter* painter, const QRectF& rect, const LibraryEntry& entry, const QImage* thumbnail,
                        qreal cornerRadius, const QPalette& palette);

// "Waiting…", "Saving…", "Moving to a new link…", "Uploading the poster…", "Deleting…",
// "Replacing the video…".
QString changeLabel(LibraryModel::Change change);

// The actions button's symbol: three dots in a ring.
void paintEllipsisCircle(QPainter* painter, const QRectF& rect, const QColor& color);
// The unlisted symbol: an eye struck through.
void paintEyeSlash(QPainter* painter, const QRectF& rect, const QColor& color);

// A small progress indicator of a running change: a ring with an open quarter.
void paintSmallProgress(QPainter* painter, const QRectF& rect, const QColor& color);

} // namespace Quarlo
