#include "widgets/file_choosers.h"

#include <QFileInfo>
#include <QStandardPaths>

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
    const auto location = kind == ChosenFileKind::video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

} // namespace

QStringList fileChooserFilters(ChosenFileKind kind) {
    const QString all = QFileDialog::tr("All Files (*)");
    if (kind == ChosenFileKind::video)
        return {QFileDialog::tr("Videos (*.mp4 *.m4v *.mov *.qt *.mkv *.webm *.avi *.mpg *.mpeg *.mts *.m2ts *.ts *.3gp "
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

void openImageFileChooser(QWidget* parent, const QString& title, std::function<void(const std::filesystem::path&)> chosen) {
    QFileDialog* panel = makeFileChooser(parent, title, ChosenFileKind::image);
    QObject::connect(panel, &QFileDialog::fileSelected, parent, [chosen = std::move(chosen)](const QString& file) {
        if (!file.isEmpty() && chosen) chosen(file.toStdString());
    });
    panel->open();
}

} // namespace Quarlo
