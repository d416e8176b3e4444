#include "widgets/file_choosers.h"

#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <map>

namespace Quarlo {

namespace {

// The folders last used, per kind, while the application runs.
std::map<ChosenFileKind, QString>& lastFolders() {
    static std::map<ChosenFileKind, QString> folders;
    return folders;
}

QString startingFolder(ChosenFileKind kind) {
    if (const auto found = lastFolders().find(kind); found != lastFolders().end() && QFileInfo(found->second).isDir())
        return found->second;
    const auto location =
        kind == ChosenFileKind::video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

// Brings the chooser back in front when its window is activated after it was shown: a window
// raised and activated after its chooser had shown (a menu command opens both together) covered
// the chooser, which still took the window's keys away.
class ChooserInFront : public QObject {
public:
    ChooserInFront(QDialog* chooser, QWidget* window) : QObject(chooser), chooser_(chooser), window_(window) {
        window->installEventFilter(this);
        // Past the window's own opening, the user's activations are the user's.
        QTimer::singleShot(std::chrono::milliseconds(1500), this, [this] {
            if (window_) window_->removeEventFilter(this);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, this, [this] {
                if (!chooser_ || !chooser_->isVisible()) return;
                chooser_->raise();
                chooser_->activateWindow();
            });
        return false;
    }

private:
    QPointer<QDialog> chooser_;
    QPointer<QWidget> window_;
};

} // namespace

void openAboveItsWindow(QDialog* chooser) {
    chooser->open();
    QWidget* window = chooser->parentWidget() ? chooser->parentWidget()->window() : nullptr;
    if (window && !window->isActiveWindow()) new ChooserInFront(chooser, window);
}

QStringList fileChooserFilters(ChosenFileKind kind) {
    const QString all = QFileDialog::tr("All Files (*)");
    if (kind == ChosenFileKind::video)
        return {
            QFileDialog::tr("Videos (*.mp4 *.m4v *.mov *.qt *.mkv *.webm *.avi *.mpg *.mpeg *.mts *.m2ts *.ts *.3gp "
                            "*.mxf *.wmv *.flv *.ogv *.mp3 *.m4a *.aac *.wav *.aif *.aiff *.flac)"),
            all};
    return {QFileDialog::tr("Images (*.jpg *.jpeg *.png *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff)"), all};
}

QFileDialog* makeFileChooser(QWidget* parent, const QString& title, ChosenFileKind kind) {
    auto* chooser = new QFileDialog(parent, title, startingFolder(kind));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilters(fileChooserFilters(kind));
    chooser->selectNameFilter(fileChooserFilters(kind).front());
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                     [kind](const QString& file) { lastFolders()[kind] = QFileInfo(file).absolutePath(); });
    return chooser;
}

} // namespace Quarlo

namespace Quarlo {

void openImageFileChooser(QWidget* parent, const QString& title,
                          std::function<void(const std::filesystem::path&)> chosen) {
    QFileDialog* panel = makeFileChooser(parent, title, ChosenFileKind::image);
    QObject::connect(panel, &QFileDialog::fileSelected, parent, [chosen = std::move(chosen)](const QString& file) {
        if (!file.isEmpty() && chosen) chosen(file.toStdString());
    });
    panel->open();
}

} // namespace Quarlo
