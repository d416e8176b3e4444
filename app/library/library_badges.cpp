#include "library/library_badges.h"

#include "common/overloaded.h"
#include "common/text.h"
#include "widgets/symbols.h"

#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPalette>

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
                           badges.push_back({Badge::Kind::unlisted, {}, std::nullopt,
                                             tr("Unlisted. Only people with the link and viewers who sign in can "
                                                "find this video. The public home page does not list it.")});
                   },
                   [&](const LibraryEntry::MetadataFile::Missing&) {
                       badges.push_back({Badge::Kind::state, tr("No details").toUpper(), std::nullopt,
                                         tr("This folder has no video.json. It may come from the first version of "
                                            "Quarlo. Edit it to add a title.")});
                   },
                   [&](const LibraryEntry::MetadataFile::Unreadable& unreadable) {
                       badges.push_back({Badge::Kind::state, tr("Unreadable").toUpper(), QColor(Qt::red),
                                         qText(unreadable.reason)});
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
    const QFontMetrics metrics(font(base));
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

void paintLibraryPoster(QPainter* painter, const QRectF& rect, const LibraryEntry& entry, const QImage* thumbnail,
                        qreal cornerRadius, const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter->setClipPath(clip);
    if (thumbnail && !thumbnail->isNull()) {
        // Scaled to fill, the excess cut off evenly; each picture is scaled once per size.
        const QSize scaled = QSizeF(thumbnail->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding).toSize();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QString key = QStringLiteral("library-poster-%1-%2x%3@%4")
                                .arg(thumbnail->cacheKey())
                                .arg(scaled.width())
                                .arg(scaled.height())
                                .arg(ratio);
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = QPixmap::fromImage(
                thumbnail->scaled(scaled * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            picture.setDevicePixelRatio(ratio);
            QPixmapCache::insert(key, picture);
        }
        painter->drawPixmap(QPointF(rect.center().x() - scaled.width() / 2.0, rect.center().y() - scaled.height() / 2.0),
                            picture);
    } else {
        QColor faint = palette.color(QPalette::Text);
        faint.setAlphaF(0.06);
        painter->fillRect(rect, faint);
        const auto* record = entry.metadataFile.record();
        const QString symbol = record && record->poster ? "photo" : "film";
        QColor tertiary = palette.color(QPalette::Text);
        tertiary.setAlphaF(0.35);
        const int side = static_cast<int>(std::min(rect.height() * 0.4, 28.0));
        const QString key = QStringLiteral("library-placeholder-%1-%2-%3").arg(symbol).arg(side).arg(tertiary.rgba());
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = symbolPixmap(symbol, side, tertiary);
            QPixmapCache::insert(key, picture);
        }
        painter->drawPixmap(QRectF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side).toRect(),
                            picture);
    }
    painter->setClipping(false);
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.18);
    painter->setPen(QPen(separator, 0.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter->restore();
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
