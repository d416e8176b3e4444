// The edit window's editor over the live services on moto's S3 server: a new poster and a new
// subtitle track are saved in one change and read back from the video's folder, and a public
// video made unlisted moves to a new folder and leaves nothing under its old one.
#include "adapters/live_site_services.h"
#include "description/video_details_fields.h"
#include "foundation/bucket.h"
#include "library/library_edit_view.h"
#include "platform/files.h"
#include "stores/keychain_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/app/workspace_fixture.h"
#include "support/media_fixtures.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "widgets/pickers.h"

#include <QLineEdit>

#include <gmock/gmock.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;
using ::testing::HasSubstr;

namespace {

class LiveLibraryEdit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clips = new QuarloTest::TempDir();
        makeLiveClips(clips->path());
        Core::writeFileAtomically(*clips / "talk.en.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHello.\n");
        Core::writeFileAtomically(*clips / "talk.fr.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nBonjour.\n");
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }

    LiveLibraryEdit()
        : bucketName(moto.newBucket()), access(liveSiteAccess(bucketName, moto)),
          mediaHost(QuarloTest::mediaHostCertificate().certificate.certificate,
                    QuarloTest::mediaHostCertificate().certificate.privateKey) {
        // The media host serves the bucket's objects over TLS, for the frames of a video.
        mediaHost.route("GET", "/(.*)", [this](const QuarloTest::RecordedRequest& request) {
            const std::string data = object(request.path.substr(1));
            if (data.empty()) return QuarloTest::StandInResponse{404, {}, ""};
            return QuarloTest::StandInResponse{200, {{"Content-Type", "application/octet-stream"}}, data};
        });
        LiveSiteOptions options = liveSiteOptions(home.path(), moto.port());
        options.endpoints.session.caFile = QuarloTest::mediaHostCertificate().ca.certificate();
        options.endpoints.session.connectTo[std::string(QuarloTest::testMediaHost) + ":443"] =
            "127.0.0.1:" + std::to_string(mediaHost.port());
        access.site.mediaHost = *Hostname::parse(QuarloTest::testMediaHost);
        services = makeLiveSiteServices(id, false, options);
        model = std::make_unique<LibraryModel>(
            services.library, std::make_shared<InMemorySetupTokenStore>(), [this] { return access; }, [] {});
    }

    // Publishes the clip with an English track and its automatic poster.
    void publish(const std::string& name) {
        PublishRequest request{*clips / "harbour-walk.mp4",
                               name,
                               VideoDetails::make("Harbour walk", std::nullopt, std::nullopt, Visibility::public_),
                               AudioLoudness::web,
                               access,
                               std::nullopt,
                               std::chrono::seconds(0),
                               UploadTuning{ParallelUploads::four, UploadPartSize::mib5},
                               nullptr,
                               {VideoSubtitle{*clips / "talk.en.vtt", "en", 1}},
                               std::nullopt};
        Core::runBlocking(services.publish->publish(request, [](PublishEvent) {}));
    }

    void readLibrary() {
        bool read = false;
        model->refresh([&] { read = true; });
        ASSERT_TRUE(processUntil([&] { return read; }, std::chrono::seconds(60)));
        ASSERT_EQ(model->refreshFailure(), std::nullopt);
    }

    std::unique_ptr<LibraryEditView> edit(const LibraryEntry& entry) {
        LibraryEditEnvironment environment;
        environment.library = model.get();
        environment.flow = workspaces.make().flow();
        environment.credentialsLoaded = [] { return true; };
        environment.canReplace = [](const LibraryEntry&) { return true; };
        std::shared_ptr<PublishService> publishing = services.publish;
        environment.readSubtitle = [publishing](std::filesystem::path file) {
            return publishing->readSubtitle(std::move(file));
        };
        model->beginEditing(entry);
        auto view = std::make_unique<LibraryEditView>(
            environment, entry, [this, entry] { model->endEditing(entry); }, [this] { ++closes; });
        view->show();
        EXPECT_TRUE(processUntil(
            [&] { return std::holds_alternative<LibraryEditView::SubtitleList::Loaded>(view->subtitles().value); },
            std::chrono::seconds(60)));
        return view;
    }

    LibraryEntry listed(const std::string& folder) const {
        for (const auto& entry : model->listing()->entries)
            if (entry.folder == folder) return entry;
        throw std::runtime_error("not listed: " + folder);
    }
    std::string object(const std::string& key) {
        const auto bytes = Core::runBlocking(motoBucket(moto, bucketName)->getObject(key));
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    std::vector<std::string> keys(const std::string& prefix) {
        return Core::runBlocking(motoBucket(moto, bucketName)->listKeys(prefix));
    }

    static inline QuarloTest::TempDir* clips = nullptr;
    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    std::string bucketName;
    BucketAccess access;
    QuarloTest::StandInServer mediaHost;
    QuarloTest::TempDir home;
    SiteID id = SiteID::make();
    SiteServices services;
    std::unique_ptr<LibraryModel> model;
    WorkspaceFixture workspaces;
    int closes = 0;
};

TEST_F(LiveLibraryEdit, ANewPosterAndANewSubtitleTrackAreSavedTogetherAndReadBackFromTheFolder) {
    publish("quay");
    readLibrary();
    const LibraryEntry entry = listed("quay");
    const std::string oldPoster = entry.metadataFile.record()->poster->name;
    auto view = edit(entry);
    ASSERT_EQ(view->subtitles(),
              (LibraryEditView::SubtitleList{LibraryEditView::SubtitleList::Loaded{{{"s_en", "en", "English"}}}}));

    // A frame of the video, as the poster chooser takes it.
    std::optional<Outcome<VideoFrames>> frames;
    model->posterFrames(entry, [&](Outcome<VideoFrames> outcome) { frames = std::move(outcome); });
    ASSERT_TRUE(processUntil([&] { return frames.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(frames->succeeded());
    const PosterImage still = Core::runBlocking(frames->value->source->frame(1.0));
    ASSERT_EQ(still.time, 1.0);
    view->setNewPoster(still);
    view->addSubtitleFiles({*clips / "talk.fr.vtt"});
    ASSERT_TRUE(processUntil([&] { return view->subtitleDraft().added.files.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(view->subtitleDraft().added.files[0].language, "fr");

    view->save();
    ASSERT_TRUE(processUntil([&] { return closes == 1 || !view->status().isSaving(); }, std::chrono::seconds(120)));
    if (const auto* failed = std::get_if<LibraryEditView::SaveStatus::Failed>(&view->status().value))
        FAIL() << failed->message;
    ASSERT_EQ(closes, 1);
    ASSERT_TRUE(processUntil([&] { return model->changes().empty(); }, std::chrono::seconds(60)));

    const std::string record = object("videos/quay/video.json");
    EXPECT_THAT(record, HasSubstr(still.name));
    EXPECT_THAT(record, ::testing::Not(HasSubstr(oldPoster)));
    EXPECT_EQ(object("videos/quay/" + still.name).size(), still.jpeg.size());
    const std::string master = object("videos/quay/master.m3u8");
    EXPECT_THAT(master, HasSubstr("LANGUAGE=\"fr\""));
    EXPECT_THAT(master, HasSubstr("LANGUAGE=\"en\""));
    const std::string manifest = object("videos/quay/manifest.mpd");
    EXPECT_THAT(manifest, HasSubstr("lang=\"fr\""));
    EXPECT_THAT(manifest, HasSubstr("lang=\"en\""));
    // The listing holds the new record.
    EXPECT_EQ(listed("quay").metadataFile.record()->poster->name, still.name);
}

TEST_F(LiveLibraryEdit, APublicVideoMadeUnlistedMovesToANewFolderAndLeavesNothingUnderTheOldOne) {
    publish("pier");
    readLibrary();
    auto view = edit(listed("pier"));
    QLineEdit* title = view->detailsFields()->titleField();
    title->setText("Pier at night");
    Q_EMIT title->textEdited(title->text());
    view->visibilityPicker()->setSelection(Visibility::unlisted);
    Q_EMIT view->visibilityPicker()->activated(view->visibilityPicker()->currentIndex());
    auto confirm = QuarloTest::answerNextMessageBox("Make Unlisted");
    view->save();
    ASSERT_TRUE(processUntil([&] { return confirm->answered; }));
    ASSERT_TRUE(processUntil([&] { return closes == 1 || !view->status().isSaving(); }, std::chrono::seconds(120)));
    if (const auto* failed = std::get_if<LibraryEditView::SaveStatus::Failed>(&view->status().value))
        FAIL() << failed->message;
    ASSERT_TRUE(processUntil([&] { return model->changes().empty(); }, std::chrono::seconds(60)));

    EXPECT_TRUE(keys("videos/pier/").empty());
    ASSERT_EQ(model->listing()->entries.size(), 1u);
    const LibraryEntry moved = model->listing()->entries[0];
    EXPECT_THAT(moved.folder, ::testing::MatchesRegex("pier-at-night-[a-z0-9]{8}"));
    const std::string record = object(moved.prefix + "video.json");
    EXPECT_THAT(record, HasSubstr("\"unlisted\""));
    EXPECT_THAT(record, HasSubstr("Pier at night"));
    EXPECT_THAT(keys(moved.prefix), ::testing::Contains(moved.prefix + "master.m3u8"));
    EXPECT_TRUE(model->editedVideos().empty() || !model->editedVideos().contains(moved.prefix));
}

} // namespace
