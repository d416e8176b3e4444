#include "preview/edit_video_pages.h"

#include "description/description_field.h"
#include "description/styled_text_view.h"
#include "description/video_details_fields.h"
#include "library/library_edit_view.h"
#include "library/poster_chooser_sheet.h"
#include "library/video_url_row.h"
#include "publish/poster_image_view.h"
#include "shell/quarlo_app.h"
#include "simulation/placeholder_poster.h"
#include "widgets/pickers.h"
#include "windows/library_edit_window.h"
#include "workspace/app_model.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace Quarlo {

namespace {

const std::string harbourPoster = "poster-3f2a9c.jpg";

VideoRecord harbourRecord(const std::string& title, Visibility visibility) {
    const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'730'000'000));
    return VideoRecord{VideoDetails::make(title, "HW-2024-07",
                                          "A slow walk along the *old harbour* at first light. **Filmed** in one take.",
                                          visibility),
                       PosterInfo{harbourPoster, placeholderWidth, placeholderHeight},
                       187.0,
                       created,
                       created,
                       VideoSize{1920, 1080},
                       VideoAudio::track(AudioLoudness::web)};
}

// The folder each page opens.
std::string folderOf(const std::string& page) {
    if (page == "failed" || page == "poster-failed") return "broken-pier";
    if (page == "not-playable") return "sketch";
    if (page == "unreadable") return "garbled";
    if (page == "no-details") return "first-cut";
    return "harbour-walk";
}

void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The editor's form scrolled so that the widget shows.
void scrollTo(LibraryEditView* editor, QWidget* widget) {
    if (auto* scroll = qobject_cast<QScrollArea*>(editor->form())) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll->ensureWidgetVisible(widget, 0, 40);
    }
}

// Whether every poster shown is decoded and every recorded poster's thumbnail has arrived.
bool postersReady(QWidget* widget) {
    const auto images = widget->findChildren<PosterImageView*>();
    const bool decoded = std::all_of(images.begin(), images.end(), [widget](const PosterImageView* view) {
        return !view->isVisibleTo(widget) || view->image();
    });
    const auto posters = widget->findChildren<LibraryPosterView*>();
    return decoded && std::all_of(posters.begin(), posters.end(), [widget](const LibraryPosterView* view) {
               return !view->isVisibleTo(widget) || view->thumbnail();
           });
}

} // namespace

const std::vector<std::string>& editVideoPages() {
    static const std::vector<std::string> pages{"details",      "edited",       "new-link",     "discard",
                                                "saving",       "failed",       "copied",       "poster-chooser",
                                                "poster-frame", "poster-image", "subtitles",    "not-playable",
                                                "unreadable",   "no-details",   "poster-failed"};
    return pages;
}

std::map<std::string, FakeLibraryService::Folder> editVideoFolders() {
    using Folder = FakeLibraryService::Folder;
    using MetadataFile = LibraryEntry::MetadataFile;
    std::map<std::string, Folder> folders;
    Folder harbour{"harbour-walk",
                   MetadataFile::valid(harbourRecord("Harbour Walk at Dawn", Visibility::public_)),
                   true,
                   {},
                   {{"s_en", "en", "English"}, {"s_de", "de", "Deutsch"}}};
    harbour.posterFiles[harbourPoster] = placeholderPosterJPEG(0.55);
    folders.emplace(harbour.name, harbour);
    Folder broken{
        "broken-pier", MetadataFile::valid(harbourRecord("The Broken Pier", Visibility::unlisted)), true, {}, {}};
    broken.posterFiles[harbourPoster] = placeholderPosterJPEG(0.08);
    folders.emplace(broken.name, broken);
    folders.emplace("sketch", Folder{"sketch", MetadataFile::missing(), false, {}, {}});
    folders.emplace(
        "garbled",
        Folder{"garbled",
               MetadataFile::unreadable("The data couldn\u2019t be read because it isn\u2019t in the correct format."),
               true,
               {},
               {}});
    folders.emplace("first-cut", Folder{"first-cut", MetadataFile::missing(), true, {}, {}});
    return folders;
}

int runEditVideoPreview(EditVideoPreview preview) {
    SiteWorkspace* workspace = preview.app->model().workspace(preview.site);
    if (!workspace) return 1;
    LibraryModel* library = workspace->library();
    const std::string page = preview.page;
    int status = 1;
    int step = 0;
    QPointer<SceneWindow> window;
    QPointer<QWidget> target;
    bool shown = false;
    QTimer drive;
    drive.setInterval(5);
    QElapsedTimer elapsed;
    elapsed.start();

    const auto editor = [&]() -> LibraryEditView* {
        auto* content = window ? window->findChild<LibraryEditWindowContent*>() : nullptr;
        return content ? content->editor() : nullptr;
    };
    const auto take = [&](QWidget* shot) {
        drive.stop();
        if (!shot) {
            std::fprintf(stderr, "quarlo-preview: the window closed itself\n");
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // An open popover is drawn where it pops up, not as a sheet.
        QFrame* popover = nullptr;
        for (CopyButton* button : shot->findChildren<CopyButton*>())
            if (button->isShowingWarning()) popover = button->warningPopover();
        if (popover) popover->hide();
        QPixmap picture = preview.picture(shot);
        if (popover) {
            popover->show();
            QPainter painter(&picture);
            painter.drawPixmap(popover->pos() - shot->mapToGlobal(QPoint(0, 0)), popover->grab());
        }
        if (picture.save(QString::fromStdString(*preview.out), "PNG"))
            status = 0;
        else
            std::fprintf(stderr, "quarlo-preview: cannot write %s\n", preview.out->c_str());
        QCoreApplication::exit(status);
    };

    // One step of the way to the page; true once the page shows.
    const auto advance = [&]() -> bool {
        if (step == 0) {
            ++step;
            library->refresh();
            return false;
        }
        if (step == 1) {
            if (!library->listing() || library->refreshProgress()) return false;
            const std::string folder = folderOf(page);
            for (const auto& entry : library->listing()->entries)
                if (entry.folder == folder)
                    window = preview.app->windows().open(WindowID::editVideo,
                                                         LibraryEditWindowValue{preview.site, entry.prefix});
            ++step;
            return false;
        }
        LibraryEditView* view = editor();
        if (!view) return false;
        if (step == 2) {
            if (std::holds_alternative<LibraryEditView::SubtitleList::Loading>(view->subtitles().value)) return false;
            ++step;
            QLineEdit* title = view->detailsFields()->titleField();
            const auto typeTitle = [title](const QString& text) {
                title->setText(text);
                Q_EMIT title->textEdited(text);
            };
            const auto pick = [view](Visibility visibility) {
                view->visibilityPicker()->setSelection(visibility);
                Q_EMIT view->visibilityPicker()->activated(view->visibilityPicker()->currentIndex());
            };
            if (page == "edited" || page == "discard" || page == "saving" || page == "failed") {
                typeTitle("Harbour Walk at Dawn, the long version");
                StyledTextView* text = view->detailsFields()->descriptionField()->textView();
                text->setPlainText(
                    "A slow walk along the old harbour at first light, from the lighthouse to the fish market.");
                QTextCursor cursor(text->document());
                cursor.setPosition(22);
                cursor.setPosition(34, QTextCursor::KeepAnchor);
                QTextCharFormat italic;
                italic.setFontItalic(true);
                cursor.mergeCharFormat(italic);
                QLineEdit* reference = view->detailsFields()->referenceField();
                reference->setText("HW-2024-07b");
                Q_EMIT reference->textEdited(reference->text());
            }
            if (page == "new-link") pick(Visibility::unlisted);
            if (page == "discard") view->cancel();
            if (page == "new-link") view->save();
            if (page == "saving") {
                preview.holdLibrary(true);
                view->save();
            }
            if (page == "failed") view->save();
            if (page == "copied")
                for (CopyButton* button : view->linksRows()->findChildren<CopyButton*>())
                    if (QString(button->text()).remove(QLatin1Char('&')) == QObject::tr("Copy Embed Code"))
                        button->copy();
            if (page.starts_with("poster-")) view->openPosterChooser();
            if (page == "subtitles") {
                writeFile(preview.folder / "Harbour Walk.fr.vtt", "WEBVTT\n\n00:00.500 --> 00:01.500\nBonjour.\n");
                writeFile(preview.folder / "Harbour Walk.it.vtt", "WEBVTT\n\n00:00.500 --> 00:01.500\nCiao.\n");
                writeFile(preview.folder / "Harbour Walk fail.es.vtt", "WEBVTT\n");
                view->removeTrack("s_en");
                view->replaceTrack({"s_de", "de", "Deutsch"}, {preview.folder / "Harbour Walk.fr.vtt"});
            }
            return false;
        }
        if (page == "new-link" || page == "discard") return view->confirmation() != nullptr;
        if (page == "saving") return view->status().isSaving();
        if (page == "failed") {
            if (!std::holds_alternative<LibraryEditView::SaveStatus::Failed>(view->status().value)) return false;
            scrollTo(view, view->failureSection());
            return true;
        }
        if (page.starts_with("poster-")) {
            PosterChooserSheet* sheet = view->posterChooser();
            if (page == "poster-failed") {
                // The frames cannot be read from the media host: the sheet's failure page.
                if (!sheet || !std::holds_alternative<PosterChooserSheet::LoadState::Failed>(sheet->state().value))
                    return false;
                target = sheet;
                return true;
            }
            if (page == "poster-chooser") {
                FrameChooserView* chooser = sheet ? sheet->frameChooser() : nullptr;
                if (!chooser || chooser->chooser()->isLoading() || !chooser->chooser()->frame()) return false;
                if (chooser->chooser()->thumbnails().size() < chooser->chooser()->sampleTimes().size()) return false;
                if (chooser->isScrollingStrip()) return false;
                // The sheet is wider than its window: its own picture.
                target = sheet;
                return true;
            }
            if (step == 3) {
                FrameChooserView* chooser = sheet ? sheet->frameChooser() : nullptr;
                if (!chooser || chooser->chooser()->isLoading() || !chooser->chooser()->frame()) return false;
                ++step;
                if (page == "poster-frame") {
                    chooser->chooser()->setTime(65.2);
                } else {
                    const Bytes jpeg = placeholderPosterJPEG(0.8);
                    const auto file = preview.folder / "Harbour at dusk.jpg";
                    std::ofstream(file, std::ios::binary)
                        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
                    chooser->useImageFile(file);
                }
                return false;
            }
            if (step == 4 && page == "poster-frame") {
                FrameChooserView* chooser = sheet ? sheet->frameChooser() : nullptr;
                if (!chooser || chooser->chooser()->isLoading() || !chooser->chooser()->frame()) return false;
                ++step;
                chooser->chooseFrame();
                return false;
            }
            if (!view->newPoster() || view->posterChooser()) return false;
            scrollTo(view, view->changePosterButton());
            return true;
        }
        if (page == "subtitles") {
            const SubtitleDraft& draft = view->subtitleDraft();
            if (step == 3) {
                // The new files after the replacement, whose read clears the problem text.
                if (!draft.edits.contains("s_de")) return false;
                ++step;
                view->addSubtitleFiles(
                    {preview.folder / "Harbour Walk.it.vtt", preview.folder / "Harbour Walk fail.es.vtt"});
                return false;
            }
            if (!draft.edits.contains("s_de") || draft.added.files.empty() || !draft.added.problem) return false;
            scrollTo(view, view->subtitleFooter());
            return true;
        }
        return true;
    };

    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (!shown) {
            shown = advance();
            if (!shown && preview.stepClock) preview.stepClock();
            if (shown && !target) target = window;
            if (step >= 2 && !window) take(nullptr);
            if (shown && !preview.out) drive.stop();
        }
        if (shown && preview.out) {
            if (!target) return take(nullptr);
            if (postersReady(target)) {
                // The rebuilt rows show once the events posted for them are handled.
                drive.stop();
                QCoreApplication::processEvents();
                take(target);
                return;
            }
        }
        if (elapsed.elapsed() > 120000) {
            drive.stop();
            std::fprintf(stderr, "quarlo-preview: the page did not show\n");
            QCoreApplication::exit(1);
        }
    });
    drive.start();
    const int result = QApplication::exec();
    return result;
}

} // namespace Quarlo
