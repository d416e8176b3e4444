#include "widgets/symbols.h"

#include "widgets/palette_contrast.h"
#include "widgets/wrapping_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <map>
#include <vector>

namespace Quarlo {

QColor orange() { return QColor(0xF0, 0x8A, 0x00); }

QColor failureRed() { return QColor(0xD7, 0x30, 0x2A); }

namespace {

// Where a symbol comes from: the freedesktop icon of `themeName` in its "-symbolic" form where
// the icon theme has it, else the SVG file `file` of the symbols shipped in the resources.
struct SymbolSource {
    QString themeName;
    QString file;
};

const std::map<QString, SymbolSource>& symbolTable() {
    // The shipped files are those of resources/symbols (see ORIGIN there). Symbols that show a
    // state by being filled or not (a filter that is on, the active gear) take both forms from
    // the shipped set, since the themes have one form only.
    static const std::map<QString, SymbolSource> table{
        {"arrow.clockwise", {"view-refresh", "rotate-clockwise"}},
        {"arrow.clockwise.circle", {"view-refresh", "rotate-clockwise-2"}},
        {"arrow.down.circle", {"", "circle-arrow-down"}},
        {"arrow.triangle.2.circlepath", {"view-refresh", "refresh"}},
        {"arrow.triangle.2.circlepath.circle.fill", {"view-refresh", "refresh"}},
        {"arrow.up.arrow.down", {"view-sort-ascending", "arrows-sort"}},
        {"arrow.up.circle", {"", "circle-arrow-up"}},
        {"arrow.up.forward.app", {"", "external-link"}},
        {"arrow.up.right.square", {"", "external-link"}},
        {"arrow.uturn.backward", {"edit-undo", "arrow-back-up"}},
        {"arrow.uturn.forward.circle", {"", "arrow-forward-up"}},
        {"checklist", {"", "list-check"}},
        {"checkmark", {"object-select", "check"}},
        {"checkmark.circle", {"", "circle-check"}},
        {"checkmark.circle.fill", {"", "circle-check-filled"}},
        {"chevron.down", {"pan-down", "chevron-down"}},
        {"chevron.left.forwardslash.chevron.right", {"", "code"}},
        {"chevron.right", {"pan-end", "chevron-right"}},
        {"circle", {"", "circle"}},
        {"clock", {"", "clock"}},
        {"doc.badge.plus", {"document-new", "file-plus"}},
        {"doc.on.doc", {"edit-copy", "copy"}},
        {"ellipsis.circle", {"view-more", "dots-circle-horizontal"}},
        {"exclamationmark.circle", {"", "alert-circle"}},
        {"exclamationmark.circle.fill", {"", "alert-circle-filled"}},
        {"exclamationmark.shield.fill", {"", "shield-exclamation"}},
        {"exclamationmark.triangle", {"dialog-warning", "alert-triangle"}},
        {"exclamationmark.triangle.fill", {"dialog-warning", "alert-triangle-filled"}},
        {"eye.slash", {"view-conceal", "eye-off"}},
        {"film", {"video-x-generic", "movie"}},
        {"film.stack", {"video-x-generic", "movie"}},
        {"folder", {"folder", "folder"}},
        {"gearshape", {"", "settings"}},
        {"gearshape.2", {"", "settings"}},
        {"gearshape.fill", {"", "settings-filled"}},
        {"globe", {"", "world"}},
        {"hourglass", {"", "hourglass"}},
        {"icloud.and.arrow.down", {"", "cloud-download"}},
        {"info.circle", {"dialog-information", "info-circle"}},
        {"info.circle.fill", {"dialog-information", "info-circle-filled"}},
        {"key", {"dialog-password", "key"}},
        {"key.slash", {"", "key-off"}},
        {"line.3.horizontal.decrease.circle", {"", "filter"}},
        {"line.3.horizontal.decrease.circle.fill", {"", "filter-filled"}},
        {"link", {"insert-link", "link"}},
        {"list.bullet", {"view-list", "list"}},
        {"lock.fill", {"changes-prevent", "lock-filled"}},
        {"lock.open", {"changes-allow", "lock-open"}},
        {"magnifyingglass", {"edit-find", "search"}},
        {"minus.circle", {"", "circle-minus"}},
        {"number", {"", "hash"}},
        {"paintbrush", {"", "brush"}},
        {"person.2", {"system-users", "users"}},
        {"person.badge.plus", {"contact-new", "user-plus"}},
        {"person.crop.circle.badge.checkmark", {"", "user-check"}},
        {"person.crop.circle.badge.plus", {"contact-new", "user-plus"}},
        {"photo", {"image-x-generic", "photo"}},
        {"photo.badge.exclamationmark", {"image-missing", "photo-exclamation"}},
        {"play.rectangle", {"media-playback-start", "player-play"}},
        {"rectangle.slash", {"", "square-off"}},
        {"server.rack", {"network-server", "server"}},
        {"shippingbox", {"package-x-generic", "package"}},
        {"snowflake", {"", "snowflake"}},
        {"speaker.wave.2", {"audio-volume-high", "volume"}},
        {"square.and.arrow.up", {"document-send", "upload"}},
        {"square.and.pencil", {"document-edit", "edit"}},
        {"square.grid.2x2", {"view-grid", "layout-grid"}},
        {"stop.circle.fill", {"", "circle-stop-filled"}},
        {"tablecells", {"x-office-spreadsheet", "table"}},
        // The stored token is unlocked with the keyring's password.
        {"touchid", {"dialog-password", "key"}},
        {"trash", {"user-trash", "trash"}},
        {"tray.full", {"", "inbox"}},
        {"xmark.circle.fill", {"", "circle-x-filled"}},
        {"xmark.octagon.fill", {"", "alert-octagon-filled"}},
    };
    return table;
}

// The theme's "-symbolic" icon of the name, or a null icon. The icon loader falls back to
// shorter names ("edit-copy-symbolic" to "edit-copy"), which are full-colour pictures that a
// single colour would flatten: only an icon found under its symbolic name counts.
QIcon themeSymbol(const QString& themeName) {
    if (themeName.isEmpty()) return {};
    const QString name = themeName + QStringLiteral("-symbolic");
    if (!QIcon::hasThemeIcon(name)) return {};
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.name() != name) return {};
    return icon;
}

// Lays `inside` under the holes of a shape drawn in `image`: the pixels short of full opacity that
// no such path joins to the picture's edge, so the shape's outer edge stays smooth on any ground.
void fillHoles(QImage& image, const QColor& inside) {
    const int width = image.width(), height = image.height();
    std::vector<char> outside(static_cast<size_t>(width) * height, 0);
    std::vector<QPoint> open;
    const auto reach = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        char& seen = outside[static_cast<size_t>(y) * width + x];
        if (seen || qAlpha(image.pixel(x, y)) == 255) return;
        seen = 1;
        open.emplace_back(x, y);
    };
    for (int x = 0; x < width; ++x) reach(x, 0), reach(x, height - 1);
    for (int y = 0; y < height; ++y) reach(0, y), reach(width - 1, y);
    while (!open.empty()) {
        const QPoint point = open.back();
        open.pop_back();
        reach(point.x() + 1, point.y()), reach(point.x() - 1, point.y());
        reach(point.x(), point.y() + 1), reach(point.x(), point.y() - 1);
    }
    QImage under(image.size(), QImage::Format_ARGB32_Premultiplied);
    under.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!outside[static_cast<size_t>(y) * width + x] && qAlpha(image.pixel(x, y)) < 255)
                under.setPixelColor(x, y, inside);
    QPainter painter(&under);
    painter.drawImage(0, 0, image);
    painter.end();
    image = std::move(under);
}

// The symbol's shape in `color`, `pixels` wide and high: the theme's symbolic icon or the shipped
// SVG is drawn, and every pixel it covers takes the colour, keeping its coverage. With `inside`,
// the holes of the shape (the mark cut out of a filled symbol) take that colour.
QPixmap drawSymbol(const SymbolSource& source, int pixels, const QColor& color, const QColor& inside = {}) {
    const QIcon themed = themeSymbol(source.themeName);
    const QString key = QStringLiteral("quarlo-symbol:%1:%2:%3:%4:%5")
                            .arg(themed.isNull() ? source.file : themed.name())
                            .arg(themed.isNull() ? QString() : QIcon::themeName())
                            .arg(pixels)
                            .arg(color.rgba(), 0, 16)
                            .arg(inside.isValid() ? inside.rgba() : 0u, 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!themed.isNull()) {
            painter.drawPixmap(QRect(0, 0, pixels, pixels), themed.pixmap(QSize(pixels, pixels), 1.0));
        } else {
            QSvgRenderer renderer(QStringLiteral(":/symbols/%1.svg").arg(source.file));
            renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    if (inside.isValid()) fillHoles(image, inside);
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The colour a symbol takes in a mode: the text colour of the application's palette, its
// disabled text colour, or the text colour of a selection.
QColor paletteSymbolColor(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// An icon drawn from the palette each time it is painted, so that it follows a change of the
// palette (a dark theme) or of the icon theme.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, SymbolSource source) : name_(std::move(name)), source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(square, scaledPixmap(square.size(), mode, state, scale));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        QPixmap drawn = drawSymbol(source_, qRound(side * scale), paletteSymbolColor(mode));
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    QString iconName() override { return name_; }
    QString key() const override { return QStringLiteral("QuarloSymbol"); }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, source_); }

private:
    QString name_;
    SymbolSource source_;
};

// A label showing a symbol; without a colour of its own it takes its palette's text colour,
// again whenever the palette changes.
class SymbolLabel final : public QLabel {
public:
    SymbolLabel(SymbolSource source, int size, QColor color, QColor mark, QWidget* parent)
        : QLabel(parent), source_(std::move(source)), size_(size), color_(color), mark_(mark) {
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) refresh();
    }

private:
    void refresh() {
        const QColor color =
            color_.isValid() ? color_
                             : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
        const qreal scale = devicePixelRatioF();
        QPixmap drawn = drawSymbol(source_, qRound(size_ * scale), color, mark_);
        drawn.setDevicePixelRatio(scale);
        setPixmap(drawn);
    }

    SymbolSource source_;
    int size_;
    QColor color_;
    QColor mark_;
};

// The colour of the mark inside a symbol drawn in a colour of its own, or none where the mark is a
// hole that shows the ground: the marks of the failure and the warning symbols are white on their
// red and orange in either palette.
QColor markColor(const QString& name, const QColor& color) {
    if (color.isValid() &&
        (name == QStringLiteral("xmark.octagon.fill") || name == QStringLiteral("exclamationmark.triangle.fill")))
        return Qt::white;
    return {};
}

const SymbolSource* findSymbol(const QString& name) {
    const auto found = symbolTable().find(name);
    return found == symbolTable().end() ? nullptr : &found->second;
}

} // namespace

QStringList symbolNames() {
    QStringList names;
    for (const auto& entry : symbolTable()) names.append(entry.first);
    return names;
}

QIcon symbolIcon(const QString& name) {
    if (const SymbolSource* source = findSymbol(name)) return QIcon(new SymbolIconEngine(name, *source));
    return QIcon::fromTheme(name);
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    const SymbolSource* source = findSymbol(name);
    if (!source) return QIcon::fromTheme(name).pixmap(size, size);
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap drawn = drawSymbol(*source, qRound(size * scale),
                               color.isValid() ? color : paletteSymbolColor(QIcon::Normal), markColor(name, color));
    drawn.setDevicePixelRatio(scale);
    return drawn;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    QLabel* label = nullptr;
    if (const SymbolSource* source = findSymbol(name)) {
        label = new SymbolLabel(*source, size, color, markColor(name, color), parent);
    } else {
        label = new QLabel(parent);
        label->setPixmap(symbolPixmap(name, size, color));
    }
    label->setAccessibleName(QString());
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QWidget* symbolLine(const QString& symbol, const QColor& color, const QString& text, QLabel** textLabel) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel(symbol, 14, color), 0, Qt::AlignTop);
    auto* label = new WrappingLabel(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, readableTextColor(color, palette));
        label->setPalette(palette);
    }
    row->addWidget(label, 1);
    if (textLabel) *textLabel = label;
    return line;
}

ProblemLabel::ProblemLabel(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel("exclamationmark.circle.fill", 14, orange()), 0, Qt::AlignTop);
    text_ = new WrappingLabel(message);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
}

} // namespace Quarlo
