#include "widgets/symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>

#include <map>

namespace Quarlo {

QColor orange() { return QColor(0xF0, 0x8A, 0x00); }

namespace {

// Shapes that no style draws, for themes without their icons: a lock (closed or open) and a
// snowflake, in black on transparency so that they take the colour they are drawn in.
QIcon drawnSymbol(const QString& name) {
    if (name != "lock.fill" && name != "lock.open" && name != "snowflake") return {};
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == "snowflake") {
        painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
        painter.translate(16, 16);
        for (int arm = 0; arm < 6; ++arm) {
            painter.drawLine(0, 0, 0, -13);
            painter.drawLine(0, -8, -4, -12);
            painter.drawLine(0, -8, 4, -12);
            painter.rotate(60);
        }
    } else {
        painter.setPen(QPen(Qt::black, 3.5));
        const bool open = name == "lock.open";
        painter.drawArc(QRectF(9, 3, 14, 16), open ? 0 : 0, open ? 160 * 16 : 180 * 16);
        if (!open) painter.drawLine(QPointF(9, 11), QPointF(9, 15));
        painter.drawLine(QPointF(23, 11), QPointF(23, 15));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon symbolIcon(const QString& name) {
    // Theme names for the symbols the pages use, with a picture of the style when the theme
    // has none.
    static const std::map<QString, std::pair<QString, QStyle::StandardPixmap>> symbols{
        {"film", {"video-x-generic", QStyle::SP_FileIcon}},
        {"film.stack", {"video-x-generic", QStyle::SP_FileIcon}},
        {"key", {"dialog-password", QStyle::SP_MessageBoxWarning}},
        {"photo", {"image-x-generic", QStyle::SP_FileIcon}},
        {"photo.badge.exclamationmark", {"image-missing", QStyle::SP_MessageBoxWarning}},
        {"rectangle.slash", {"edit-clear", QStyle::SP_DialogCancelButton}},
        {"arrow.uturn.backward", {"edit-undo", QStyle::SP_ArrowBack}},
        {"exclamationmark.triangle.fill", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"exclamationmark.circle.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {"checkmark.circle.fill", {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {"info.circle.fill", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {"doc.on.doc", {"edit-copy", QStyle::SP_FileDialogDetailedView}},
        {"checkmark", {"object-select", QStyle::SP_DialogApplyButton}},
        {"arrow.up.forward.app", {"document-open", QStyle::SP_DirOpenIcon}},
        {"minus.circle", {"list-remove", QStyle::SP_DialogDiscardButton}},
        {"shippingbox", {"package-x-generic", QStyle::SP_DriveFDIcon}},
        {"globe", {"applications-internet", QStyle::SP_DriveNetIcon}},
        {"gearshape.2", {"preferences-system", QStyle::SP_ComputerIcon}},
        {"touchid", {"dialog-password", QStyle::SP_DialogYesButton}},
        {"chevron.right", {"go-next", QStyle::SP_ArrowRight}},
        {"chevron.down", {"go-down", QStyle::SP_ArrowDown}},
        {"ellipsis.circle", {"view-more", QStyle::SP_TitleBarUnshadeButton}},
        {"eye.slash", {"view-conceal", QStyle::SP_DialogNoButton}},
        {"arrow.clockwise", {"view-refresh", QStyle::SP_BrowserReload}},
        {"gearshape", {"preferences-system", QStyle::SP_FileDialogInfoView}},
        {"list.bullet", {"view-list", QStyle::SP_FileDialogListView}},
        {"square.grid.2x2", {"view-grid", QStyle::SP_FileDialogDetailedView}},
        {"line.3.horizontal.decrease.circle", {"view-filter", QStyle::SP_FileDialogContentsView}},
        {"line.3.horizontal.decrease.circle.fill", {"view-filter", QStyle::SP_FileDialogContentsView}},
        {"arrow.up.arrow.down", {"view-sort", QStyle::SP_ArrowDown}},
        {"key.slash", {"dialog-password", QStyle::SP_MessageBoxWarning}},
        {"exclamationmark.triangle", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"tablecells", {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView}},
        {"arrow.down.circle", {"go-down", QStyle::SP_ArrowDown}},
        {"square.and.pencil", {"document-edit", QStyle::SP_FileDialogContentsView}},
        {"number", {"format-text-bold", QStyle::SP_FileDialogInfoView}},
        {"magnifyingglass", {"edit-find", QStyle::SP_FileDialogContentsView}},
        // The design pane.
        {"xmark.octagon.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
        // The Vimeo sync window.
        {"exclamationmark.circle", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"lock.open", {"changes-allow", QStyle::SP_DialogOpenButton}},
        {"lock.fill", {"changes-prevent", QStyle::SP_MessageBoxWarning}},
        {"arrow.triangle.2.circlepath", {"view-refresh", QStyle::SP_BrowserReload}},
        {"arrow.triangle.2.circlepath.circle.fill", {"view-refresh", QStyle::SP_BrowserReload}},
        {"checklist", {"checkbox", QStyle::SP_DialogApplyButton}},
        {"gearshape.fill", {"preferences-other", QStyle::SP_FileDialogInfoView}},
        {"icloud.and.arrow.down", {"folder-download", QStyle::SP_ArrowDown}},
        {"folder", {"folder", QStyle::SP_DirIcon}},
        {"snowflake", {"weather-snow", QStyle::SP_MessageBoxInformation}},
        {"clock", {"appointment-soon", QStyle::SP_BrowserStop}},
        {"checkmark.circle", {"emblem-default", QStyle::SP_DialogApplyButton}},
        {"stop.circle.fill", {"process-stop", QStyle::SP_BrowserStop}},
        {"arrow.up.right.square", {"document-open", QStyle::SP_DirOpenIcon}},
        // The collaborators' sheets and the Cloudflare pane.
        {"person.2", {"system-users", QStyle::SP_DirHomeIcon}},
        {"person.badge.plus", {"contact-new", QStyle::SP_FileDialogNewFolder}},
        {"exclamationmark.shield.fill", {"security-medium", QStyle::SP_MessageBoxWarning}},
        // The notice of an unsaved choice.
        {"info.circle", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        // The bulk upload window's rows, notices and end page.
        {"clock", {"alarm", QStyle::SP_BrowserReload}},
        {"hourglass", {"appointment-soon", QStyle::SP_BrowserReload}},
        {"tray.full", {"mail-inbox", QStyle::SP_DriveHDIcon}},
        {"arrow.up.circle", {"go-up", QStyle::SP_ArrowUp}},
        {"arrow.triangle.2.circlepath.circle.fill", {"view-refresh", QStyle::SP_BrowserReload}},
        {"arrow.uturn.forward.circle", {"go-jump", QStyle::SP_ArrowForward}},
        {"xmark.octagon.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {"checkmark.circle", {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {"stop.circle.fill", {"process-stop", QStyle::SP_BrowserStop}},
        {"doc.badge.plus", {"document-new", QStyle::SP_FileIcon}},
        {"arrow.clockwise.circle", {"view-refresh", QStyle::SP_BrowserReload}},
        {"arrow.up.right.square", {"external-link", QStyle::SP_ArrowForward}},
        {"exclamationmark.circle", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        // The settings windows.
        {"paintbrush", {"applications-graphics", QStyle::SP_FileDialogContentsView}},
        {"play.rectangle", {"media-playback-start", QStyle::SP_MediaPlay}},
        {"chevron.left.forwardslash.chevron.right", {"text-html", QStyle::SP_FileDialogDetailedView}},
        {"speaker.wave.2", {"audio-volume-high", QStyle::SP_MediaVolume}},
        {"person.2", {"system-users", QStyle::SP_DirHomeIcon}},
        {"person.crop.circle.badge.checkmark", {"avatar-default", QStyle::SP_DialogYesButton}},
        {"server.rack", {"network-server", QStyle::SP_DriveNetIcon}},
        {"square.and.arrow.up", {"document-send", QStyle::SP_ArrowUp}},
        {"circle", {"radio", QStyle::SP_DialogNoButton}},
        {"xmark.circle.fill", {"dialog-error", QStyle::SP_DialogCancelButton}},
        {"link", {"insert-link", QStyle::SP_FileLinkIcon}},
        {"trash", {"user-trash", QStyle::SP_TrashIcon}},
        {"exclamationmark.shield.fill", {"security-low", QStyle::SP_MessageBoxWarning}},
        {"arrow.up.circle", {"go-up", QStyle::SP_ArrowUp}},
    };
    const auto found = symbols.find(name);
    if (found == symbols.end()) return QIcon::fromTheme(name);
    if (const QIcon drawn = drawnSymbol(name); !drawn.isNull() && !QIcon::hasThemeIcon(found->second.first))
        return drawn;
    if (QIcon::hasThemeIcon(found->second.first)) return QIcon::fromTheme(found->second.first);
    // The style's pictures are read from files: each is read once per style.
    static std::map<std::pair<QString, QStyle::StandardPixmap>, QIcon> standard;
    QStyle* style = QApplication::style();
    const auto key = std::pair(style->name(), found->second.second);
    auto kept = standard.find(key);
    if (kept == standard.end()) kept = standard.emplace(key, style->standardIcon(found->second.second)).first;
    return kept->second;
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    QPixmap pixmap = symbolIcon(name).pixmap(size, size);
    if (!color.isValid() || pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, size, color));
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
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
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
    text_ = new QLabel(message);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
}

} // namespace Quarlo
