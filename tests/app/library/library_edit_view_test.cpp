// The edit window's editor on a simulated library: details, visibility and the new link, the
// close question, the poster from a frame or an image file, the subtitle edits saved together,
// the links with their copy buttons, the recorded facts and the replacement of the media.
#include "description/description_field.h"
#include "description/styled_text_view.h"
#include "description/video_details_fields.h"
#include "library/library_edit_view.h"
#include "library/poster_chooser_sheet.h"
#include "library/video_url_row.h"
#include "library_model_fixture.h"
#include "publish/poster_image_view.h"
#include "simulation/fake_poster_source.h"
#include "simulation/fake_publish_service.h"
#include "simulation/stepped_clock.h"
#include "support/app/app_fixtures.h"
#include "support/app/keyboard_access_scope.h"
#include "support/app/workspace_fixture.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/pickers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <gmock/gmock.h>

#include <fstream>

namespace Quarlo::Testing {
namespace {

using Folder = FakeLibraryService::Folder;
using MetadataFile = LibraryEntry::MetadataFile;

// The texts of every label and button under the widget that is shown, in order.
std::vector<QString> shownTexts(const QWidget* widget) {
    std::vector<QString> texts;
    for (const QObject* child : widget->findChildren<QObject*>()) {
        const auto* shown = qobject_cast<const QWidget*>(child);
        if (!shown || !shown->isVisibleTo(widget)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(child)) texts.push_back(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(child)) texts.push_back(button->text());
    }
    return texts;
}

bool shows(const QWidget* widget, const QString& text) {
    const auto texts = shownTexts(widget);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

QPushButton* button(const QWidget* widget, const QString& text) {
    for (QPushButton* found : widget->findChildren<QPushButton*>())
        if (found->text() == text && found->isVisibleTo(widget)) return found;
    return nullptr;
}

// The label texts of a section's form rows, in order.
std::vector<QString> rowLabels(const QWidget* rows) {
    std::vector<QString> labels;
    for (const QFormLayout* form : rows->findChildren<QFormLayout*>()) {
        if (!form->parentWidget()->isVisibleTo(rows)) continue;
        for (int row = 0; row < form->rowCount(); ++row)
            if (auto* item = form->itemAt(row, QFormLayout::LabelRole))
                if (auto* label = qobject_cast<QLabel*>(item->widget())) labels.push_back(label->text());
    }
    return labels;
}

// What a person's typing and picking does to the fields.
void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->textEdited(text);
}
void pick(VisibilityPicker* picker, Visibility visibility) {
    picker->setSelection(visibility);
    Q_EMIT picker->activated(picker->currentIndex());
}

VideoRecord record(const std::string& title, Visibility visibility) {
    VideoRecord made{VideoDetails::make(title, "ref-1", "Along the *quay*.", visibility),
                     PosterInfo{"poster-1.jpg", placeholderWidth, placeholderHeight},
                     187.0,
                     recordDate,
                     recordDate,
                     VideoSize{1920, 1080},
                     VideoAudio::track(AudioLoudness::web)};
    return made;
}

class LibraryEditViewTest : public LibraryModelTest {
protected:
    void SetUp() override {
        configuration.latency = 1ms;
        configuration.frameLatency = 1ms;
        configuration.newLinkPart = "k3x9";
        Folder harbour{"harbour", MetadataFile::valid(record("Harbour Walk", Visibility::public_)), true, {}, {}};
        harbour.posterFiles["poster-1.jpg"] = placeholderPosterJPEG(0.4);
        harbour.subtitles = {{"s_en", "en", "English"}, {"s_de", "de", "Deutsch"}};
        state.folders["harbour"] = harbour;
        state.folders["quiet"] =
            Folder{"quiet", MetadataFile::valid(record("Quiet Street", Visibility::unlisted)), true, {}, {}};
        state.folders["draft"] = Folder{"draft", MetadataFile::missing(), false, {}, {}};
        state.folders["bare"] = Folder{"bare", MetadataFile::missing(), true, {}, {}};
        state.folders["garbled"] = Folder{"garbled", MetadataFile::unreadable("Bad JSON at 3"), true, {}, {}};
    }

    // Reads the library, then opens the editor of the folder's video; the service's waits are
    // held from then on while `holdingReads`.
    void open(const std::string& folder, bool holdingReads = false) {
        if (!model) make();
        refreshAndWait();
        if (holdingReads) waits.hold();
        publish = std::make_shared<FakePublishService>(
            FakePublishService::Configuration{.latency = 1ms, .failureMarker = "broken"}, service);
        LibraryEditEnvironment environment;
        environment.library = model.get();
        environment.flow = workspaces.make().flow();
        environment.credentialsLoaded = [this] { return credentialsLoaded; };
        environment.canReplace = [this](const LibraryEntry&) { return canReplace; };
        environment.chooseReplacementFile = [this](const LibraryEntry& entry, std::function<void()> onChosen) {
            replacementPanels.push_back(entry.prefix);
            chosenReplacement = std::move(onChosen);
        };
        std::shared_ptr<FakePublishService> reader = publish;
        environment.readSubtitle = [reader](std::filesystem::path file) {
            return reader->readSubtitle(std::move(file));
        };
        environment.chooseSubtitleFiles = [this](bool multiple, std::optional<QString> message,
                                                 std::function<void(std::vector<std::filesystem::path>)> done) {
            panels.push_back({multiple, message.value_or("")});
            chosenFiles = std::move(done);
        };
        environment.openURL = [this](const QUrl& url) { openedURLs.push_back(url.toString()); };
        environment.clock = ModelClock{[] { return QuarloCore::ContinuousClock::now(); }, clock.sleep()};
        view = std::make_unique<LibraryEditView>(
            environment, entryOf(folder), [this] { ++claimsEnded; }, [this] { ++windowCloses; });
        view->resize(640, 1400);
        view->show();
        settle();
        if (entryOf(folder).isComplete && !holdingReads) {
            ASSERT_TRUE(processUntil([&] {
                return !std::holds_alternative<LibraryEditView::SubtitleList::Loading>(view->subtitles().value);
            }));
            // The rows of the loaded subtitles show on a later turn than the one they arrive in.
            settle();
        }
    }

    // Lets the rebuilt rows of a section show.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    Folder stored(const std::string& name) {
        return service->withState([&](auto& s) { return s.folders.at(name); });
    }
    bool saved() {
        return processUntil([&] { return windowCloses > 0 || view->status().isSaving() == false; });
    }
    std::filesystem::path file(const std::string& name,
                               const std::string& text = "WEBVTT\n\n00:00.500 --> 00:01.500\nHi.\n") {
        const auto path = std::filesystem::path(home.path().toStdString()) / name;
        std::ofstream(path) << text;
        return path;
    }

    QTemporaryDir home;
    WorkspaceFixture workspaces;
    SteppedClock clock;
    std::shared_ptr<FakePublishService> publish;
    bool credentialsLoaded = true;
    bool canReplace = true;
    std::vector<std::string> replacementPanels;
    std::function<void()> chosenReplacement;
    std::vector<std::pair<bool, QString>> panels;
    std::function<void(std::vector<std::filesystem::path>)> chosenFiles;
    std::vector<QString> openedURLs;
    int claimsEnded = 0;
    int windowCloses = 0;
    std::unique_ptr<LibraryEditView> view;
};

TEST_F(LibraryEditViewTest, EditedDetailsWithMarkupAreSavedInOneWriteAndTheWindowCloses) {
    open("quiet");
    EXPECT_EQ(view->draft(),
              (LibraryEditView::Draft{"Quiet Street", "ref-1", "Along the *quay*.", Visibility::unlisted}));
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(view->windowTitleText(),
              QString::fromStdString("Quiet Street \u2014 " + workspaces.local.settings.displayName()));

    type(view->detailsFields()->titleField(), "  Quiet Street at Night ");
    // The description as typed, with a word in bold.
    StyledTextView* text = view->detailsFields()->descriptionField()->textView();
    text->setPlainText("A slow walk by the river.");
    QTextCursor cursor(text->document());
    cursor.setPosition(19);
    cursor.setPosition(24, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    ASSERT_TRUE(processUntil([&] { return view->draft().description == "A slow walk by the **river**."; }));
    type(view->detailsFields()->referenceField(), "");
    pick(view->visibilityPicker(), Visibility::public_);
    EXPECT_TRUE(view->hasChanges());
    // The window keeps the saved title while the field changes.
    EXPECT_EQ(view->windowTitleText().left(12), "Quiet Street");
    EXPECT_TRUE(view->visibilityHintLabel()->text() == visibilityHint(Visibility::public_, Visibility::unlisted));

    // Unlisted to public asks nothing; the status says "Saving…" while the write waits.
    waits.hold();
    view->save();
    EXPECT_EQ(view->confirmation(), nullptr);
    ASSERT_TRUE(view->status().isSaving());
    EXPECT_FALSE(view->form()->isEnabled());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    EXPECT_EQ(view->statusLabel()->text(), "Saving\u2026");
    EXPECT_FALSE(view->shouldClose());
    EXPECT_EQ(view->confirmation(), nullptr);
    waits.release();
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1; }));
    EXPECT_EQ(claimsEnded, 1);
    const Folder after = stored("quiet");
    const VideoRecord* written = after.metadataFile.record();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->details.title(), "Quiet Street at Night");
    EXPECT_EQ(written->details.reference(), std::nullopt);
    EXPECT_EQ(written->details.description(), "A slow walk by the **river**.");
    EXPECT_EQ(written->details.visibility(), Visibility::public_);
}

TEST_F(LibraryEditViewTest, ASaveWritesOnlyTheFieldsThisWindowChanged) {
    open("quiet");
    // Another computer saves a description while the window is open, and the list shows it.
    service->withState([](FakeLibraryService::State& s) {
        auto& metadata = s.folders.at("quiet").metadataFile;
        VideoRecord changed = *metadata.record();
        changed.details = VideoDetails::make("Quiet Street", "ref-1", "Written elsewhere.", Visibility::unlisted);
        metadata = MetadataFile::valid(changed);
    });
    refreshAndWait();
    type(view->detailsFields()->titleField(), "Quiet Street at Night");
    view->save();
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1; }));
    const Folder after = stored("quiet");
    const VideoRecord* written = after.metadataFile.record();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->details.title(), "Quiet Street at Night");
    EXPECT_EQ(written->details.reference(), "ref-1");
    EXPECT_EQ(written->details.description(), "Written elsewhere.");
    EXPECT_EQ(written->details.visibility(), Visibility::unlisted);
}

TEST_F(LibraryEditViewTest, APublicVideoMadeUnlistedAsksFirstThenMovesAndTheWindowClosesOnTheNewListing) {
    open("harbour");
    type(view->detailsFields()->titleField(), "   ");
    pick(view->visibilityPicker(), Visibility::unlisted);
    view->setNewPoster(*service->withState([](auto& s) { return s.currentPoster("harbour"); }));
    // Cancel in the confirmation saves nothing.
    auto refused = QuarloTest::answerNextMessageBox("Cancel");
    view->save();
    ASSERT_TRUE(processUntil([&] { return refused->answered; }));
    EXPECT_EQ(refused->text, "<b>Make \u201Charbour\u201D Unlisted?</b>");
    EXPECT_EQ(refused->informativeText, "The video gets a new link. The current link and every embed of the video stop "
                                        "working, and the public home page no longer lists it.");
    EXPECT_THAT(refused->buttons, ::testing::UnorderedElementsAre("Make Unlisted", "Cancel"));
    EXPECT_FALSE(view->status().isSaving());

    type(view->detailsFields()->titleField(), " Harbour at Dawn ");
    waits.hold();
    auto confirmed = QuarloTest::answerNextMessageBox("Make Unlisted");
    view->save();
    ASSERT_TRUE(processUntil([&] { return confirmed->answered; }));
    EXPECT_EQ(confirmed->text, "<b>Make \u201CHarbour at Dawn\u201D Unlisted?</b>");
    ASSERT_TRUE(processUntil([&] { return view->status().isSaving(); }));
    // A move says so, also with a new poster.
    EXPECT_EQ(view->statusLabel()->text(), "Moving the video to a new link\u2026");
    waits.release();
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1 || !view->status().isSaving(); }));
    if (const auto* failed = std::get_if<LibraryEditView::SaveStatus::Failed>(&view->status().value))
        ADD_FAILURE() << failed->message;
    EXPECT_EQ(claimsEnded, 1);
    ASSERT_TRUE(processUntil([&] { return !model->changes().contains("harbour/") && model->changes().empty(); }));
    const auto folders = service->withState([](auto& s) { return s.folders; });
    EXPECT_FALSE(folders.contains("harbour"));
    ASSERT_EQ(folders.size(), state.folders.size());
    const auto moved = std::find_if(folders.begin(), folders.end(),
                                    [](const auto& each) { return each.first.starts_with("harbour-"); });
    ASSERT_NE(moved, folders.end());
    EXPECT_EQ(moved->second.metadataFile.record()->details.visibility(), Visibility::unlisted);
    EXPECT_EQ(moved->second.metadataFile.record()->details.title(), "Harbour at Dawn");
    // The close step ran once, before the save's own end found no window.
    EXPECT_EQ(windowCloses, 1);
}

TEST_F(LibraryEditViewTest, CancelAndTheCloseQuestionAskOnlyWhenSomethingChanged) {
    open("quiet");
    EXPECT_TRUE(view->shouldClose());
    type(view->detailsFields()->referenceField(), "ref-2");
    auto keep = QuarloTest::answerNextMessageBox("Keep Editing");
    EXPECT_FALSE(view->shouldClose());
    ASSERT_TRUE(processUntil([&] { return keep->answered; }));
    EXPECT_EQ(keep->text, "<b>Discard Changes?</b>");
    EXPECT_EQ(keep->informativeText, "The changes to this video are not saved.");
    EXPECT_THAT(keep->buttons, ::testing::UnorderedElementsAre("Discard Changes", "Keep Editing"));
    EXPECT_EQ(view->draft().reference, "ref-2");
    EXPECT_EQ(windowCloses, 0);

    // Undoing the edit leaves nothing to ask about; "Replace Video…" follows the draft.
    EXPECT_FALSE(view->replaceButton()->isEnabled());
    EXPECT_EQ(view->replaceButton()->toolTip(), "Save or cancel the changes to this video first");
    type(view->detailsFields()->referenceField(), "ref-1");
    EXPECT_FALSE(view->hasChanges());
    EXPECT_TRUE(view->replaceButton()->isEnabled());
    EXPECT_EQ(view->replaceButton()->toolTip(), "Choose a new file for this video");

    view->removeTrack("s_en");
    ASSERT_TRUE(processUntil([&] { return view->confirmation() == nullptr; }));
    auto discard = QuarloTest::answerNextMessageBox("Discard Changes");
    view->cancel();
    ASSERT_TRUE(processUntil([&] { return discard->answered; }));
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1; }));
    EXPECT_EQ(claimsEnded, 1);
    EXPECT_EQ(stored("quiet").subtitles, std::vector<LibrarySubtitle>{});
}

TEST_F(LibraryEditViewTest, AVideoThatLeavesTheLibraryOrLosesItsCredentialsClosesWithoutAsking) {
    open("harbour");
    type(view->detailsFields()->titleField(), "Edited");
    service->withState([](auto& s) { s.folders.erase("harbour"); });
    refreshAndWait();
    EXPECT_EQ(windowCloses, 1);
    EXPECT_EQ(claimsEnded, 1);
    EXPECT_EQ(view->confirmation(), nullptr);

    windowCloses = claimsEnded = 0;
    view.reset();
    open("quiet");
    credentialsLoaded = false;
    view->siteChanged();
    EXPECT_EQ(windowCloses, 1);
}

TEST_F(LibraryEditViewTest, APosterComesFromAFrameOrFromAnImageFileAndIsUploadedOnSave) {
    open("harbour");
    EXPECT_EQ(view->posterPreview()->accessibleName(), "Current poster");
    view->openPosterChooser();
    PosterChooserSheet* sheet = view->posterChooser();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(processUntil([&] { return sheet->frameChooser() && sheet->frameChooser()->chooser()->frame(); }));
    FrameChooserModel* chooser = sheet->frameChooser()->chooser();
    // Without a poster the chooser starts at the middle sample time.
    const auto& samples = chooser->sampleTimes();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(chooser->time(), samples[samples.size() / 2]);
    chooser->setTime(65.2);
    ASSERT_TRUE(
        processUntil([&] { return !chooser->isLoading() && chooser->frame() && chooser->frame()->time == 65.2; }));
    sheet->frameChooser()->chooseFrame();
    ASSERT_TRUE(processUntil([&] { return view->posterChooser() == nullptr; }));
    ASSERT_TRUE(view->newPoster());
    EXPECT_EQ(view->newPoster()->time, 65.2);
    EXPECT_TRUE(view->hasChanges());
    EXPECT_TRUE(shows(view->posterCaptions(), "Frame at 1:05.20"));
    EXPECT_EQ(view->posterPreview()->accessibleName(), "New poster from the frame at 1:05.20");

    // The chooser opens again at the chosen frame.
    view->openPosterChooser();
    sheet = view->posterChooser();
    ASSERT_TRUE(processUntil([&] { return sheet->frameChooser() != nullptr; }));
    EXPECT_EQ(sheet->frameChooser()->chooser()->time(), 65.2);
    const auto image = std::filesystem::path(home.path().toStdString()) / "still.jpg";
    const Bytes jpeg = placeholderPosterJPEG(0.7);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    sheet->frameChooser()->useImageFile(image);
    ASSERT_TRUE(processUntil([&] { return view->posterChooser() == nullptr; }));
    ASSERT_TRUE(view->newPoster());
    EXPECT_EQ(view->newPoster()->time, std::nullopt);
    EXPECT_TRUE(shows(view->posterCaptions(), "Image from a file"));
    EXPECT_EQ(view->posterPreview()->accessibleName(), "New poster from an image file");

    waits.hold();
    view->save();
    EXPECT_EQ(view->statusLabel()->text(), "Uploading the poster\u2026");
    waits.release();
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1; }));
    const Folder after = stored("harbour");
    ASSERT_TRUE(after.metadataFile.record()->poster);
    EXPECT_NE(after.metadataFile.record()->poster->name, "poster-1.jpg");
    EXPECT_TRUE(after.posterFiles.contains(after.metadataFile.record()->poster->name));
}

TEST_F(LibraryEditViewTest, ThePosterChooserShowsAFailedLoadTriesAgainAndDropsALoadCancelledByClosing) {
    QWidget parent;
    int chosen = 0;
    int loads = 0;
    std::function<void(Outcome<VideoFrames>)> pending;
    PosterChooserSheet failing(
        std::nullopt,
        [&](auto done) {
            if (++loads == 1) {
                done(Outcome<VideoFrames>{std::make_exception_ptr(std::runtime_error("The frames cannot be read.")),
                                          {}});
                return;
            }
            pending = std::move(done);
        },
        [&](PosterImage) { ++chosen; }, {}, &parent);
    failing.show();
    ASSERT_TRUE(processUntil([&] { return failing.message()->isVisible(); }));
    EXPECT_EQ(failing.message()->text(), "The frames cannot be read.");
    EXPECT_FALSE(failing.spinner()->isVisible());
    EXPECT_EQ(failing.frameChooser(), nullptr);
    EXPECT_TRUE(failing.tryAgainButton()->isVisible());
    EXPECT_TRUE(failing.tryAgainButton()->isDefault());
    EXPECT_TRUE(failing.cancelButton()->isVisible());
    // Without a way to read image files the sheet offers none.
    EXPECT_FALSE(failing.useImageButton()->isVisible());

    // "Try Again" loads again, with the spinner in place of the message, and the frames arrive.
    failing.tryAgainButton()->click();
    EXPECT_EQ(loads, 2);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(failing.spinner()->isVisible());
    EXPECT_FALSE(failing.message()->isVisible());
    EXPECT_FALSE(failing.tryAgainButton()->isVisible());
    auto source = std::make_shared<FakePosterSource>("again", 120.0, 1ms);
    std::exchange(pending,
                  {})(Outcome<VideoFrames>{{}, VideoFrames{source, 120.0, FakePosterSource::sampleTimes(120.0)}});
    ASSERT_NE(failing.frameChooser(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PosterChooserSheet::LoadState::Ready>(failing.state().value));

    PosterChooserSheet closed(
        std::nullopt, [&](auto done) { pending = std::move(done); }, [&](PosterImage) { ++chosen; }, {}, &parent);
    closed.show();
    ASSERT_TRUE(pending);
    EXPECT_TRUE(closed.spinner()->isVisible());
    EXPECT_FALSE(closed.tryAgainButton()->isVisible());
    closed.cancelButton()->click();
    pending(Outcome<VideoFrames>{{}, VideoFrames{}});
    EXPECT_EQ(closed.frameChooser(), nullptr);
    EXPECT_FALSE(closed.message()->isVisible());
    EXPECT_EQ(chosen, 0);
}

TEST_F(LibraryEditViewTest, FramesTheMediaHostRefusesAreNamedInWordsAndAnImageFileStillBecomesThePoster) {
    configuration.failureMarker = "pier";
    state.folders["pier"] = Folder{"pier", MetadataFile::valid(record("The Pier", Visibility::public_)), true, {}, {}};
    open("pier");
    view->openPosterChooser();
    QPointer<PosterChooserSheet> sheet = view->posterChooser();
    ASSERT_TRUE(sheet);
    const auto failed = [&] {
        return std::holds_alternative<PosterChooserSheet::LoadState::Failed>(sheet->state().value);
    };
    ASSERT_TRUE(processUntil(failed));
    const std::string host = model->listing()->access.site.mediaHost.name();
    EXPECT_EQ(sheet->message()->text().toStdString(),
              "Quarlo could not read the video's frames from the media host \u201C" + host +
                  "\u201D: The server refused access to the file. This failure is simulated.");
    EXPECT_TRUE(sheet->message()->isVisible());
    EXPECT_TRUE(sheet->tryAgainButton()->isVisible());
    EXPECT_TRUE(sheet->useImageButton()->isVisible());
    EXPECT_EQ(sheet->useImageButton()->toolTip(), "Use an image file as the poster");

    // The host still refuses: the failure comes back after the new load.
    sheet->tryAgainButton()->click();
    EXPECT_FALSE(failed());
    ASSERT_TRUE(processUntil(failed));
    EXPECT_TRUE(sheet->message()->isVisible());

    // A file that holds no image keeps the sheet open and says why; an image becomes the poster.
    const auto folder = std::filesystem::path(home.path().toStdString());
    std::ofstream(folder / "notes.txt") << "not a picture";
    sheet->useImageFile(folder / "notes.txt");
    EXPECT_FALSE(sheet->tryAgainButton()->isEnabled());
    ASSERT_TRUE(processUntil([&] { return !sheet || sheet->imageProblem()->isVisible(); }));
    ASSERT_TRUE(sheet) << "a file without an image closed the sheet";
    EXPECT_EQ(sheet->imageProblem()->text(), "notes.txt is not an image file that Quarlo can read.");
    EXPECT_TRUE(sheet->tryAgainButton()->isEnabled());
    EXPECT_EQ(view->posterChooser(), sheet);
    const Bytes jpeg = placeholderPosterJPEG(0.7);
    std::ofstream(folder / "still.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    sheet->useImageFile(folder / "still.jpg");
    ASSERT_TRUE(processUntil([&] { return view->posterChooser() == nullptr; }));
    ASSERT_TRUE(view->newPoster());
    EXPECT_EQ(view->newPoster()->time, std::nullopt);
    EXPECT_TRUE(shows(view->posterCaptions(), "Image from a file"));
}

TEST_F(LibraryEditViewTest, SubtitleTracksAreRemovedReplacedAndAddedThenSavedTogether) {
    open("harbour");
    EXPECT_TRUE(shows(view->subtitleRows(), "English"));
    EXPECT_TRUE(shows(view->subtitleRows(), "Deutsch"));
    const QString unsaved = "The changes to the subtitles are not saved yet. Click \u201CSave\u201D to save them.";
    EXPECT_FALSE(shows(view->subtitleFooter(), unsaved));

    // Remove, then keep: the draft is empty again.
    ASSERT_TRUE(processUntil([&] { return button(view->subtitleRows(), "Remove") != nullptr; }));
    button(view->subtitleRows(), "Remove")->click();
    ASSERT_TRUE(processUntil([&] { return shows(view->subtitleRows(), "Keep"); }));
    EXPECT_TRUE(shows(view->subtitleFooter(), unsaved));
    view->keepTrack("s_en");
    EXPECT_FALSE(view->hasChanges());
    EXPECT_FALSE(shows(view->subtitleFooter(), unsaved));

    view->removeTrack("s_en");
    // A replacement named for another language takes the track's language.
    ASSERT_TRUE(processUntil([&] { return button(view->subtitleRows(), "Replace\u2026") != nullptr; }));
    button(view->subtitleRows(), "Replace\u2026")->click();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0], (std::pair<bool, QString>{false, "Choose a new file for \u201CDeutsch\u201D."}));
    chosenFiles({file("dawn.fr.vtt")});
    ASSERT_TRUE(processUntil([&] { return view->subtitleDraft().edits.contains("s_de"); }));
    EXPECT_EQ(view->subtitleDraft().edits.at("s_de"),
              SubtitleDraft::TrackEdit::replace(VideoSubtitle{file("dawn.fr.vtt"), "de", 12}));
    EXPECT_TRUE(processUntil([&] { return shows(view->subtitleRows(), "Replaces \u201CDeutsch\u201D"); }));

    // Added files: a failing one in the middle leaves no problem; a file chosen again is listed
    // once; a failing last one leaves its problem. Each choice is waited for to its end.
    view->addSubtitleFiles({file("extra.it.vtt"), file("broken.es.vtt"), file("second.nl.vtt")});
    ASSERT_TRUE(processUntil(
        [&] { return view->subtitleDraft().added.files.size() == 2 && !view->subtitleDraft().added.problem; }));
    view->addSubtitleFiles({file("extra.it.vtt"), file("more.pt.vtt"), file("broken.es.vtt")});
    ASSERT_TRUE(processUntil(
        [&] { return view->subtitleDraft().added.files.size() == 3 && view->subtitleDraft().added.problem; }));
    EXPECT_TRUE(processUntil(
        [&] { return shows(view->subtitleFooter(), QString::fromStdString(*view->subtitleDraft().added.problem)); }));
    view->removeAddedFile(file("more.pt.vtt"));
    view->setAddedLanguage(file("extra.it.vtt"), "sv");

    ASSERT_TRUE(processUntil([&] { return view->status() == LibraryEditView::SaveStatus{}; }));
    view->save();
    ASSERT_TRUE(processUntil([&] { return windowCloses == 1; }));
    std::vector<std::string> languages;
    for (const auto& track : stored("harbour").subtitles) languages.push_back(track.language);
    EXPECT_EQ(languages, (std::vector<std::string>{"de", "sv", "nl"}));
}

TEST_F(LibraryEditViewTest, WhileTheSubtitlesAreReadTheirSectionShowsTheSpinningLoadingRow) {
    open("harbour", /*holdingReads=*/true);
    ASSERT_TRUE(std::holds_alternative<LibraryEditView::SubtitleList::Loading>(view->subtitles().value));
    EXPECT_TRUE(shows(view->subtitleRows(), "Quarlo reads the subtitles\u2026"));
    // The loading row of every window: its spinner turns, and there is no bar of its own.
    auto* spinner = view->subtitleRows()->findChild<BusySpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(processUntil([&] { return spinner->isVisible() && spinner->isSpinning(); }));
    EXPECT_EQ(view->subtitleRows()->findChild<QProgressBar*>(), nullptr);

    waits.release();
    ASSERT_TRUE(processUntil([&] { return shows(view->subtitleRows(), "Deutsch"); }));
    EXPECT_FALSE(shows(view->subtitleRows(), "Quarlo reads the subtitles\u2026"));
    for (const BusySpinner* left : view->subtitleRows()->findChildren<BusySpinner*>())
        EXPECT_FALSE(left->isVisibleTo(view->subtitleRows()));
}

TEST_F(LibraryEditViewTest, WhenTheSubtitlesAreSavedButTheDetailsFailTheWindowStaysWithTheNewTracks) {
    state.failsPosterUploads = true;
    open("harbour");
    view->removeTrack("s_en");
    view->setNewPoster(*service->withState([](auto& s) { return s.currentPoster("harbour"); }));
    view->save();
    ASSERT_TRUE(processUntil(
        [&] { return std::holds_alternative<LibraryEditView::SaveStatus::Failed>(view->status().value); }));
    EXPECT_EQ(windowCloses, 0);
    EXPECT_TRUE(view->failureSection()->isVisible());
    EXPECT_FALSE(view->failureText()->text().isEmpty());
    EXPECT_EQ(view->subtitles(),
              (LibraryEditView::SubtitleList{LibraryEditView::SubtitleList::Loaded{{{"s_de", "de", "Deutsch"}}}}));
    EXPECT_EQ(view->subtitleDraft(), SubtitleDraft{});
    EXPECT_TRUE(view->newPoster());
    EXPECT_TRUE(view->hasChanges());
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->form()->isEnabled());
}

TEST_F(LibraryEditViewTest, TheLinksCopyTheirAddressesAndTheEmbedCodeWarnsWhenNoSiteMayFrameIt) {
    open("harbour");
    EXPECT_EQ(rowLabels(view->linksRows()), (std::vector<QString>{"Watch", "Media", "Embed"}));
    const auto rows = view->linksRows()->findChildren<VideoURLRow*>();
    ASSERT_EQ(rows.size(), 2);
    const VideoLinks links = *model->links(entryOf("harbour"));
    EXPECT_TRUE(rows[0]->opensInBrowser());
    EXPECT_EQ(rows[0]->address()->toolTip(), "Open the URL in your browser");
    rows[0]->openAddress();
    EXPECT_EQ(openedURLs, (std::vector<QString>{QString::fromStdString(std::string(links.page.buffer()))}));
    EXPECT_FALSE(rows[1]->opensInBrowser());
    EXPECT_TRUE(rows[1]->address()->textInteractionFlags() & Qt::TextSelectableByMouse);
    rows[1]->openAddress();
    EXPECT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(rows[1]->copyButton()->toolTip(), "Copy the URL");

    // Whatever the clipboard held goes; only the address is there afterwards.
    auto* data = new QMimeData;
    data->setHtml("<b>old</b>");
    QApplication::clipboard()->setMimeData(data);
    rows[1]->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(std::string(links.media.buffer())));
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml());
    EXPECT_EQ(rows[1]->copyButton()->accessibleName(), "Copied");
    EXPECT_FALSE(rows[1]->copyButton()->isShowingWarning());

    // Two clicks within the time: the checkmark goes at the end of the first one's.
    CopyButton* embed = nullptr;
    for (CopyButton* found : view->linksRows()->findChildren<CopyButton*>())
        if (found->text() == QStringLiteral("Copy Embed Code")) embed = found;
    ASSERT_TRUE(embed);
    EXPECT_EQ(embed->toolTip(), "Copy the HTML that shows this video on another website");
    embed->click();
    ASSERT_TRUE(processUntil([&] { return clock.waiting() >= 2; }));
    EXPECT_TRUE(embed->isShowingWarning());
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(*entryOf("harbour").embedCode(access.site)));
    embed->warningPopover()->hide();
    // Half a second later the second click: its time ends after the first one's.
    bool halfway = false;
    const auto halfSleep = clock.sleep(); // outlives its coroutine, which reads its captures
    QuarloCore::spawn<void>(
        halfSleep(500ms), [&](Outcome<void>) { halfway = true; }, boost::asio::any_io_executor(mainExecutor()));
    ASSERT_TRUE(processUntil([&] { return clock.waiting() >= 3; }));
    clock.step();
    ASSERT_TRUE(processUntil([&] { return halfway; }));
    embed->click();
    EXPECT_TRUE(embed->isShowingWarning());
    EXPECT_TRUE(embed->didCopy());
    ASSERT_TRUE(processUntil([&] { return clock.waiting() >= 3; }));
    clock.step(); // 1.5 s: the ends of the row's click and of the embed's first click
    ASSERT_TRUE(processUntil([&] { return !embed->didCopy() && !rows[1]->copyButton()->didCopy(); }));
    EXPECT_EQ(clock.waiting(), 1u); // the second click's time still runs and resets nothing new
    clock.step();
    ASSERT_TRUE(processUntil([&] { return clock.waiting() == 0; }));
    EXPECT_FALSE(embed->didCopy());
    EXPECT_EQ(rows[1]->copyButton()->accessibleName(), "Copy");
}

TEST_F(LibraryEditViewTest, TheEmbedWarningFollowsTheSitesEmbeddingSetting) {
    const struct {
        EmbedSettings::Sites sites;
        bool withOrigin;
        bool warns;
    } cases[] = {{EmbedSettings::Sites::any, false, false},
                 {EmbedSettings::Sites::listed, true, false},
                 {EmbedSettings::Sites::listed, false, true},
                 {EmbedSettings::Sites::noSite, true, true}};
    for (const auto& each : cases) {
        std::vector<WebOrigin> origins;
        if (each.withOrigin) origins.push_back(WebOrigin::fromJson(json::value("https://blog.example.com")));
        workspaces.local.settings.embeds = EmbedSettings::make(each.sites, origins);
        view.reset();
        open("harbour");
        CopyButton* embed = nullptr;
        for (CopyButton* found : view->linksRows()->findChildren<CopyButton*>())
            if (found->text() == QStringLiteral("Copy Embed Code")) embed = found;
        ASSERT_TRUE(embed);
        embed->click();
        EXPECT_EQ(embed->isShowingWarning(), each.warns) << toString(each.sites) << each.withOrigin;
        if (embed->warningPopover()) embed->warningPopover()->hide();
    }
}

TEST_F(LibraryEditViewTest, TheVideoSectionShowsWhatTheRecordHolds) {
    const auto withAudio = [](std::optional<VideoAudio> audio, double duration) {
        VideoRecord made = record("Clip", Visibility::public_);
        made.audio = audio;
        made.duration = duration;
        return MetadataFile::valid(made);
    };
    const struct {
        MetadataFile metadata;
        std::vector<std::pair<QString, QString>> facts;
    } cases[] = {
        {withAudio(VideoAudio::track(AudioLoudness::web), 45),
         {{"Duration", "45s"}, {"Size", "1920 \u00D7 1080"}, {"Audio loudness", "Web (\u221214 LUFS)"}}},
        {withAudio(VideoAudio::track(AudioLoudness::original), 59.6),
         {{"Duration", "1m 00s"}, {"Size", "1920 \u00D7 1080"}, {"Audio loudness", "Original level"}}},
        {withAudio(VideoAudio::noTrack(), 59.4),
         {{"Duration", "59s"}, {"Size", "1920 \u00D7 1080"}, {"Audio loudness", "No audio"}}},
        {withAudio(VideoAudio::track(std::nullopt), 187), {{"Duration", "3m 07s"}, {"Size", "1920 \u00D7 1080"}}},
        {MetadataFile::missing(), {}},
        {MetadataFile::unreadable("Bad JSON"), {}},
    };
    for (const auto& each : cases) {
        state.folders["clip"] = Folder{"clip", each.metadata, true, {}, {}};
        view.reset();
        model.reset();
        open("clip");
        EXPECT_EQ(view->videoFacts(), each.facts);
    }
}

TEST_F(LibraryEditViewTest, AFolderThatIsNotPlayableShowsItsPrefixAndOffersNoFramesNorSubtitles) {
    open("draft");
    EXPECT_EQ(rowLabels(view->linksRows()), (std::vector<QString>{"Folder"}));
    EXPECT_TRUE(shows(view->linksRows(), QString::fromStdString(entryOf("draft").prefix)));
    EXPECT_EQ(view->subtitles(), (LibraryEditView::SubtitleList{LibraryEditView::SubtitleList::Loaded{}}));
    EXPECT_TRUE(shows(view->subtitleRows(), "The video has no subtitles."));
    EXPECT_FALSE(button(view->subtitleRows(), "Add Subtitles\u2026"));
    EXPECT_TRUE(shows(view->posterCaptions(), "The video has no poster."));
    EXPECT_TRUE(shows(view->posterCaptions(), "The video is not playable, so Quarlo cannot show its frames."));
    EXPECT_FALSE(view->changePosterButton()->isEnabled());
    // The draft of a folder without video.json: its name, public; not savable while incomplete.
    EXPECT_EQ(view->draft(), (LibraryEditView::Draft{"draft", "", "", Visibility::public_}));
    EXPECT_FALSE(view->saveButton()->isEnabled());
}

TEST_F(LibraryEditViewTest, TheSaveGateAndTheSectionsFollowTheRecordAndTheRunningChanges) {
    open("garbled");
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->changePosterButton()->isEnabled());
    EXPECT_FALSE(view->subtitleSection()->isEnabled());
    EXPECT_EQ(view->visibilityHintLabel()->text(), visibilityHint(Visibility::public_, std::nullopt));
    EXPECT_TRUE(shows(view->posterCaptions(), "The video has no poster."));

    // A complete folder without video.json: placeholder, enabled chooser, and a move on unlisted.
    view.reset();
    open("bare");
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->changePosterButton()->isEnabled());
    EXPECT_EQ(view->posterPreview()->accessibleName(), "No poster");
    EXPECT_TRUE(
        shows(view->subtitleFooter(),
              "Add or replace a .vtt or .srt file. The video does not encode again. A person who has the page open "
              "gets the new subtitles after a new load of the page, in at most 5 minutes."));
    // A bulk change on the video disables what would change it until the change ends.
    view.reset();
    open("quiet");
    waits.hold();
    model->setVisibility(Visibility::public_, {entryOf("quiet")});
    ASSERT_TRUE(processUntil([&] { return model->changes().contains(entryOf("quiet").prefix); }));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->changePosterButton()->isEnabled());
    EXPECT_FALSE(view->subtitleSection()->isEnabled());
    waits.release();
    ASSERT_TRUE(processUntil([&] { return model->changes().empty(); }));
    EXPECT_TRUE(view->changePosterButton()->isEnabled());
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_EQ(windowCloses, 0);
}

TEST_F(LibraryEditViewTest, ReplaceVideoAsksForAFileAndClosesTheWindowOnceOneIsChosen) {
    canReplace = false;
    open("harbour");
    EXPECT_FALSE(view->replaceButton()->isEnabled());
    EXPECT_EQ(view->replaceButton()->toolTip(), "Choose a new file for this video");
    canReplace = true;
    view->siteChanged();
    ASSERT_TRUE(view->replaceButton()->isEnabled());
    view->replaceButton()->click();
    ASSERT_EQ(replacementPanels, (std::vector<std::string>{entryOf("harbour").prefix}));
    EXPECT_EQ(windowCloses, 0);
    chosenReplacement();
    EXPECT_EQ(claimsEnded, 1);
    EXPECT_EQ(windowCloses, 1);
}

TEST_F(LibraryEditViewTest, TabPassesThroughTheDescriptionWithoutTypingIntoIt) {
    open("quiet");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QLineEdit* title = view->detailsFields()->titleField();
    StyledTextView* description = view->detailsFields()->descriptionField()->textView();
    title->setFocus();
    ASSERT_TRUE(title->hasFocus());
    const QString before = description->toPlainText();

    // Tab from the title enters the description; Tab and Ctrl+Tab there move on, Shift+Tab
    // comes back, and none of them types into the text.
    QTest::keyClick(title, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), description);
    QTest::keyClick(description, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    EXPECT_NE(next, description);
    EXPECT_FALSE(description->isAncestorOf(next));
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), description);
    QTest::keyClick(description, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), next);
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(description, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), title);
    settle();

    EXPECT_EQ(description->toPlainText(), before);
    EXPECT_FALSE(view->hasChanges());
    EXPECT_TRUE(view->replaceButton()->isEnabled());
}

// The window opens with a focus that shows, on a control where a key typed changes nothing: the
// first link's copy button, never the title field.
TEST_F(LibraryEditViewTest, OpensWithTheFocusOnTheFirstLinksCopyButton) {
    open("quiet");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settle();
    auto* focus = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_NE(focus, nullptr) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                              : "no focus");
    EXPECT_TRUE(view->linksRows()->isAncestorOf(focus));
    EXPECT_TRUE(focus->isVisible());
    EXPECT_EQ(focus, view->linksRows()->findChildren<QAbstractButton*>().front());
    QTest::keyClicks(focus, "x");
    EXPECT_FALSE(view->hasChanges());
}

// Where a widget stands on the page: in the scrolling form, or in the bar below it.
QRect placeOnPage(QWidget* widget, QScrollArea* form) {
    QWidget* content = form->widget();
    if (content->isAncestorOf(widget)) return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
    const QWidget* window = widget->window();
    return QRect(widget->mapTo(window, QPoint(0, 0)) + QPoint(0, content->height()), widget->size());
}

std::string named(const QWidget* widget) {
    QString text = widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && text.isEmpty())
        text = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && text.isEmpty()) text = label->text();
    return std::string(widget->metaObject()->className()) + " " + text.left(40).toStdString();
}

TEST_F(LibraryEditViewTest, TabGoesThroughThePageInReadingOrderAndReturnOnTheWatchLinkOpensIt) {
    QuarloTest::KeyboardAccessScope access;
    open("harbour");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // A new listing builds the rows of the links again, after the other sections were built.
    refreshAndWait();
    settle();
    auto* form = view->findChild<QScrollArea*>();
    ASSERT_NE(form, nullptr);
    const auto links = view->linksRows()->findChildren<VideoURLRow*>();
    ASSERT_EQ(links.size(), 2);
    QLabel* watch = links[0]->address();
    // The buttons have their mnemonics.
    QPushButton* add = nullptr;
    for (QPushButton* found : view->subtitleRows()->findChildren<QPushButton*>())
        if (found->isVisible() && found->text().remove(QLatin1Char('&')) == "Add Subtitles\u2026") add = found;
    ASSERT_NE(add, nullptr);

    // From the last stop (Save), Tab goes round the window once.
    QWidget* last = view->saveButton();
    last->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (int step = 0; step < 100; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (focus == last) break;
        stops.push_back(focus);
    }
    stops.push_back(last);
    EXPECT_EQ(stops.front(), watch) << named(stops.front());
    EXPECT_NE(std::find(stops.begin(), stops.end(), links[0]->copyButton()), stops.end());
    EXPECT_NE(std::find(stops.begin(), stops.end(), add), stops.end());
    // Each stop stands below the one before it, or beside it to its right.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const QRect before = placeOnPage(stops[i - 1], form);
        const QRect after = placeOnPage(stops[i], form);
        const bool below = after.top() >= before.bottom();
        const bool beside =
            after.top() <= before.bottom() && after.bottom() >= before.top() && after.left() > before.left();
        EXPECT_TRUE(below || beside) << named(stops[i]) << " comes after " << named(stops[i - 1]);
    }

    // Return on the link opens the page.
    watch->setFocus(Qt::TabFocusReason);
    QTest::keyClick(watch, Qt::Key_Return);
    const VideoLinks videoLinks = *model->links(entryOf("harbour"));
    EXPECT_EQ(openedURLs, (std::vector<QString>{QString::fromStdString(std::string(videoLinks.page.buffer()))}));
}

} // namespace
} // namespace Quarlo::Testing
