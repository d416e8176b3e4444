#include "support/temp_dir.h"
#include "widgets/file_choosers.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

// The patterns of a name filter such as "Videos (*.mp4 *.mov)".
QStringList patterns(const QString& filter) {
    const auto match = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(filter);
    return match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(FileChoosers, TheFirstFilterTakesEveryKindOfFileTheWindowReads) {
    const struct {
        ChosenFileKind kind;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {ChosenFileKind::video,
         {"clip.mov", "CLIP.MOV", "clip.mp4", "clip.mkv", "clip.webm", "talk.m4a", "take.MTS"},
         {"notes.txt", "poster.jpg"}},
        {ChosenFileKind::image,
         {"poster.jpg", "poster.JPEG", "poster.png", "photo.heic", "still.webp"},
         {"clip.mov", "notes.txt"}},
    };
    for (const auto& c : cases) {
        const QStringList filters = fileChooserFilters(c.kind);
        ASSERT_EQ(filters.size(), 2);
        EXPECT_EQ(filters.back(), QStringLiteral("All Files (*)"));
        const QStringList first = patterns(filters.front());
        for (const char* name : c.shown) EXPECT_TRUE(QDir::match(first, QString::fromUtf8(name))) << name;
        for (const char* name : c.hidden) EXPECT_FALSE(QDir::match(first, QString::fromUtf8(name))) << name;
    }
}

TEST(FileChoosers, AChooserShowsItsFirstFilterAndOpensInTheLastFolderUsed) {
    QWidget window;
    QPointer<QFileDialog> chooser = makeFileChooser(&window, QStringLiteral("Choose Video…"), ChosenFileKind::video);
    EXPECT_EQ(chooser->selectedNameFilter(), fileChooserFilters(ChosenFileKind::video).front());
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);

    QuarloTest::TempDir folder;
    const QString file = QString::fromStdString((folder / "clip.mov").string());
    Q_EMIT chooser->fileSelected(file);
    delete chooser.data();
    QPointer<QFileDialog> next = makeFileChooser(&window, QStringLiteral("Choose Video…"), ChosenFileKind::video);
    EXPECT_EQ(QDir(next->directory()).canonicalPath(),
              QDir(QString::fromStdString(folder.path().string())).canonicalPath());
    // Each kind keeps its own folder.
    QPointer<QFileDialog> image = makeFileChooser(&window, QStringLiteral("Use Image…"), ChosenFileKind::image);
    EXPECT_NE(QDir(image->directory()).canonicalPath(),
              QDir(QString::fromStdString(folder.path().string())).canonicalPath());
}
