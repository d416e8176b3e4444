#include "library/library_badges.h"

#include "common/gradual_release.h"
#include "common/image_threads.h"
#include "common/overloaded.h"
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "widgets/banded_style.h"
#include "widgets/symbols.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace Quarlo {

namespace LibraryBadges {

std::vector<Badge> of(const LibraryEntry& entry) {
    std::vector<Badge> badges;
    if (!entry.isComplete)
        badges.push_back({Badge::Kind::state, tr("Incomplete").toUpper(), orange(),
                          tr("This folder has no master playlist, so it is not playable. A publish may have stopped "
                             "before it completed.")});
    std::visit(Overloaded{
                   [&](const LibraryEntry::MetadataFile::Valid& valid) {
                       if (valid.record.details.visibility() == Visibility::unlisted)
                           badges.push_back({Badge::Kind::unlisted,
                                             {},
                                             std::nullopt,
                                             tr("Unlisted. Only people with the link and viewers who sign in can "
                                                "find this video. The public home page does not list it.")});
                   },
                   [&](const LibraryEntry::MetadataFile::Missing&) {
                       badges.push_back({Badge::Kind::state, tr("No details").toUpper(), std::nullopt,
                                         tr("This folder has no video.json. It may come from the first version of "
                                            "Quarlo. Edit it to add a title.")});
                   },
                   [&](const LibraryEntry::MetadataFile::Unreadable& unreadable) {
                       badges.push_back(
                           {Badge::Kind::state, tr("Unreadable").toUpper(), QColor(Qt::red), qText(unreadable.reason)});
                   },
               },
               entry.metadataFile.value);
    return badges;
}

QFont font(const QFont& base) {
    QFont small = base;
    small.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.78));
    small.setWeight(QFont::DemiBold);
    return small;
}

QSize size(const Badge& badge, const QFont& base) {
    // The metrics of the last font asked for: the badges of a list all share one.
    static QFont lastBase;
    static std::optional<QFontMetrics> lastMetrics;
    if (!lastMetrics || !(lastBase == base)) {
        lastBase = base;
        lastMetrics.emplace(font(base));
    }
    const QFontMetrics& metrics = *lastMetrics;
    if (badge.kind == Badge::Kind::unlisted) return {metrics.height() + 10, metrics.height() + 4};
    return {metrics.horizontalAdvance(badge.title) + 12, metrics.height() + 4};
}

std::vector<QRect> paint(QPainter* painter, QPoint origin, const std::vector<Badge>& badges, Placement placement,
                         const QPalette& palette, const QFont& base) {
    std::vector<QRect> rects;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font(base));
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    QPoint at = origin;
    for (const Badge& badge : badges) {
        const QRect rect(at, size(badge, base));
        const bool onImage = placement == Placement::onImage;
        QColor text = badge.tint.value_or(onImage ? QColor(Qt::white) : secondary);
        if (badge.kind == Badge::Kind::unlisted) text = onImage ? QColor(Qt::white) : secondary;
        QColor fill = onImage ? QColor(0, 0, 0, 158) : text;
        if (!onImage) fill.setAlphaF(0.14);
        if (onImage || badge.kind == Badge::Kind::state) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
        }
        if (badge.kind == Badge::Kind::unlisted) {
            const qreal side = rect.height() - 4;
            paintEyeSlash(painter, QRectF(rect.center().x() - side / 2.0, rect.top() + 2, side, side), text);
        } else {
            painter->setPen(text);
            painter->drawText(rect, Qt::AlignCenter, badge.title);
        }
        rects.push_back(rect);
        at.rx() += rect.width() + 4;
    }
    painter->restore();
    return rects;
}

} // namespace LibraryBadges

namespace {

// The key of a kept picture: `key` with the rectangle's size and place and the pixel ratio.
QString pictureKey(const QRectF& local, qreal ratio, const QString& key) {
    return QStringLiteral("%1-%2x%3+%4+%5@%6")
        .arg(key)
        .arg(local.width())
        .arg(local.height())
        .arg(local.left())
        .arg(local.top())
        .arg(ratio);
}

// The picture of what `paint` paints into `local`, a rectangle that starts within the
// picture's first pixel, kept under `key` and the rectangle's size and place.
QPixmap cachedPicture(const QRectF& local, qreal ratio, const QString& key,
                      const std::function<void(QPainter*, const QRectF&)>& paint) {
    const QString fullKey = pictureKey(local, ratio, key);
    QPixmap picture;
    if (QPixmapCache::find(fullKey, &picture)) return picture;
    const QSize size(static_cast<int>(std::ceil(local.right())), static_cast<int>(std::ceil(local.bottom())));
    picture = QPixmap(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter into(&picture);
    paint(&into, local);
    into.end();
    QPixmapCache::insert(fullKey, picture);
    return picture;
}

qreal pixelRatio(const QPainter* painter) { return painter->device() ? painter->device()->devicePixelRatioF() : 1.0; }

// The picture starts on the pixel where `rect` starts, and `rect` keeps its offset within
// that pixel, so that the edges fall as they would painted in place.
QPointF pictureOrigin(const QRectF& rect) { return {std::floor(rect.left()), std::floor(rect.top())}; }

// Copies a picture made at the painter's pixel ratio onto the painter's own pixels. Qt turns
// smooth pixmap transformation on for the paints of widgets, and with it on the raster engine
// draws even an unscaled copy through its general path, split across Qt's thread pool; an
// unscaled copy is the same without it.
//
// The quick path also needs a clip of one rectangle. A paint's clip of several (the parts of
// a view that changed) sends the copy through the general path too, one span per line and
// rectangle, and a tall picture is then copied in bands.
void copyPicture(QPainter* painter, const QPointF& origin, const QPixmap& picture) {
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform) &&
                        painter->transform().type() <= QTransform::TxTranslate;
    if (smooth) painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPaintEngine* engine = painter->paintEngine();
    const bool oneRectangle = (!engine || engine->systemClip().rectCount() <= 1) &&
                              (!painter->hasClipping() || painter->clipRegion().rectCount() <= 1);
    if (oneRectangle)
        painter->drawPixmap(origin, picture);
    else
        paintInBands(painter, QRectF(origin, picture.deviceIndependentSize()), BandedStyle::fineBandHeight,
                     [&] { painter->drawPixmap(origin, picture); });
    if (smooth) painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The background framing of the paint running on the main thread, if any.
BackgroundPosterFraming* runningFraming = nullptr;

} // namespace

BackgroundPosterFraming::BackgroundPosterFraming() : outer_(runningFraming) { runningFraming = this; }

BackgroundPosterFraming::~BackgroundPosterFraming() { runningFraming = outer_; }

void paintCached(QPainter* painter, const QRectF& rect, const QString& key,
                 const std::function<void(QPainter*, const QRectF&)>& paint) {
    if (rect.isEmpty()) return;
    const QPointF origin = pictureOrigin(rect);
    const QRectF local(rect.topLeft() - origin, rect.size());
    copyPicture(painter, origin, cachedPicture(local, pixelRatio(painter), key, paint));
}

namespace {

// The colour of a poster's thin outline.
QColor outlineColor(const QPalette& palette) {
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.18);
    return separator;
}

// The thin outline of a poster, a translucent line around it: in bands, so that the main
// thread makes it in place.
void paintOutline(QPainter* painter, const QRectF& rect, qreal cornerRadius, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 0.5));
    painter->setBrush(Qt::NoBrush);
    paintInBands(painter, rect, BandedStyle::fineBandHeight, [&] {
        painter->drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    });
    painter->restore();
}

void paintPlaceholder(QPainter* painter, const QRectF& rect, const QString& symbol, qreal cornerRadius,
                      const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter->setClipPath(clip);
    QColor faint = palette.color(QPalette::Text);
    faint.setAlphaF(0.06);
    // The picture is transparent here, where a translucent colour replacing it is the same as
    // one laid over it, and a replacing colour is filled in place at any size.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(rect, faint);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor tertiary = palette.color(QPalette::Text);
    tertiary.setAlphaF(0.35);
    const int side = static_cast<int>(std::min(rect.height() * 0.4, 28.0));
    painter->drawPixmap(QRectF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side).toRect(),
                        symbolPixmap(symbol, side, tertiary));
    painter->setClipping(false);
    paintOutline(painter, rect, cornerRadius, outlineColor(palette));
    painter->restore();
}

// The picture of the thumbnail scaled to fill `local`, the excess cut off evenly, in the
// rounded frame with its outline. Images only, so any thread may make it.
QImage framedPoster(const QImage& thumbnail, const QRectF& local, qreal ratio, qreal cornerRadius,
                    const QColor& outline) {
    const QSize size(static_cast<int>(std::ceil(local.right())), static_cast<int>(std::ceil(local.bottom())));
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QImage mask = picture;
    {
        QPainter into(&mask);
        into.setRenderHint(QPainter::Antialiasing);
        into.setPen(Qt::NoPen);
        into.setBrush(Qt::black);
        into.drawRoundedRect(local, cornerRadius, cornerRadius);
    }
    QPainter into(&picture);
    const QSize scaled = QSizeF(thumbnail.size()).scaled(local.size(), Qt::KeepAspectRatioByExpanding).toSize();
    QImage image = thumbnail.scaled(scaled * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    into.drawImage(QPointF(local.center().x() - scaled.width() / 2.0, local.center().y() - scaled.height() / 2.0),
                   image);
    // The corners are cut by the mask.
    into.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    into.drawImage(QPointF(0, 0), mask);
    into.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintOutline(&into, local, cornerRadius, outline);
    return picture;
}

} // namespace

void paintLibraryPoster(QPainter* painter, const QRectF& rect, const LibraryEntry& entry, const QImage* thumbnail,
                        qreal cornerRadius, const QPalette& palette) {
    // The framed poster is painted once per picture, size and colours, and then copied: a
    // scrolling list paints many.
    if (thumbnail && thumbnail->isNull()) thumbnail = nullptr;
    const auto* record = entry.metadataFile.record();
    const QString symbol = record && record->poster ? QStringLiteral("photo") : QStringLiteral("film");
    const auto keyOf = [&](const QString& picture) {
        return QStringLiteral("library-poster-%1-%2-%3")
            .arg(picture)
            .arg(cornerRadius)
            .arg(palette.color(QPalette::Text).rgba());
    };
    if (thumbnail) {
        const QPointF origin = pictureOrigin(rect);
        const QRectF local(rect.topLeft() - origin, rect.size());
        const qreal ratio = pixelRatio(painter);
        const QString key = pictureKey(local, ratio, keyOf(QString::number(thumbnail->cacheKey())));
        PosterFramer& framer = PosterFramer::instance();
        if (const QPixmap* picture = framer.picture(key)) {
            copyPicture(painter, origin, *picture);
            return;
        }
        if (!runningFraming) {
            const QPixmap picture =
                QPixmap::fromImage(framedPoster(*thumbnail, local, ratio, cornerRadius, outlineColor(palette)));
            framer.keep(key, picture);
            copyPicture(painter, origin, picture);
            return;
        }
        // Scaling a screen of new posters would hold the paint: the placeholder stands in
        // until the poster is framed away from the main thread.
        framer.frame(key, *thumbnail, local, ratio, cornerRadius, outlineColor(palette));
    }
    paintCached(painter, rect, keyOf(symbol), [&](QPainter* into, const QRectF& local) {
        paintPlaceholder(into, local, symbol, cornerRadius, palette);
    });
}

PosterFramer& PosterFramer::instance() {
    // Never destroyed, like the main thread's dispatcher that brings it the framed posters.
    static auto* framer = new PosterFramer;
    return *framer;
}

void PosterFramer::listWent() {
    if (--lists_ > 0) return;
    releasePicturesGradually(pictures_);
    returnFreedMemorySoon();
}

void PosterFramer::frame(const QString& key, const QImage& thumbnail, const QRectF& local, qreal ratio,
                         qreal cornerRadius, const QColor& outline) {
    if (!framing_.insert(key).second) return;
    runImageWork([key, thumbnail, local, ratio, cornerRadius, outline] {
        QImage picture = framedPoster(thumbnail, local, ratio, cornerRadius, outline);
        mainExecutor().execute([key, picture = std::move(picture)]() mutable {
            PosterFramer& framer = instance();
            framer.framing_.erase(key);
            if (!picture.isNull()) framer.keep(key, QPixmap::fromImage(std::move(picture)));
            Q_EMIT framer.framed();
        });
    });
}

QString changeLabel(LibraryModel::Change change) {
    switch (change) {
    case LibraryModel::Change::waiting: return tr("Waiting\u2026");
    case LibraryModel::Change::saving: return tr("Saving\u2026");
    case LibraryModel::Change::movingToNewLink: return tr("Moving to a new link\u2026");
    case LibraryModel::Change::changingPoster: return tr("Uploading the poster\u2026");
    case LibraryModel::Change::deleting: return tr("Deleting\u2026");
    case LibraryModel::Change::replacingVideo: return tr("Replacing the video\u2026");
    }
    return {};
}

void paintEllipsisCircle(QPainter* painter, const QRectF& rect, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF ring(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side - 2, side - 2);
    painter->setPen(QPen(color, 1.4));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const qreal dot = side / 10.0;
    for (int i = -1; i <= 1; ++i)
        painter->drawEllipse(QPointF(ring.center().x() + i * side / 4.2, ring.center().y()), dot, dot);
    painter->restore();
}

void paintEyeSlash(QPainter* painter, const QRectF& rect, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.3));
    painter->setBrush(Qt::NoBrush);
    const QRectF eye = rect.adjusted(0.5, rect.height() * 0.22, -0.5, -rect.height() * 0.22);
    QPainterPath outline;
    outline.moveTo(eye.left(), eye.center().y());
    outline.quadTo(eye.center().x(), eye.top() - eye.height() * 0.55, eye.right(), eye.center().y());
    outline.quadTo(eye.center().x(), eye.bottom() + eye.height() * 0.55, eye.left(), eye.center().y());
    painter->drawPath(outline);
    painter->setBrush(color);
    painter->drawEllipse(eye.center(), eye.height() * 0.28, eye.height() * 0.28);
    painter->drawLine(QPointF(rect.left() + 1.5, rect.bottom() - 1), QPointF(rect.right() - 1.5, rect.top() + 1));
    painter->restore();
}

void paintSmallProgress(QPainter* painter, const QRectF& rect, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor track = color;
    track.setAlphaF(0.25);
    const QRectF ring = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    painter->setPen(QPen(track, 2));
    painter->drawEllipse(ring);
    painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter->drawArc(ring, 90 * 16, 270 * 16);
    painter->restore();
}

} // namespace Quarlo
