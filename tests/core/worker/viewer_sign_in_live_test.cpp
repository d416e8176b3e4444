// A viewer of a site signs in on the page Worker: the application invites the viewer into a
// bucket on moto, the bucket is copied into the Worker's R2 bucket in workerd (through
// miniflare), and in headless Chromium the invitation link makes a passkey with which the viewer
// signs in (worker/test/viewer_sign_in.mjs). The viewer file the Worker rewrote reads back with
// the application's reader; then the application gives the viewer a new link, and later removes
// the viewer, and each time the Worker signs the viewer out.
#include "../publishing/publishing_support.h"
#include "library/catalog.h"
#include "library/library.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "setup/viewers.h"
#include "site/site_settings.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace QuarloCore;
using namespace PublishingSupport;
using namespace std::chrono_literals;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;
namespace json = boost::json;

namespace {

constexpr const char* pageHost = "watch.example.test";

class ViewerSignIn : public ::testing::Test {
protected:
    ViewerSignIn()
        : moto(MotoServer::shared()), bucketName(moto.newBucket()),
          bucket(bucketAt(moto.port(), bucketName, "account", moto.accessKeyID(), moto.secretAccessKey())) {}

    void put(const std::string& key, std::string_view text) {
        runBlocking(bucket->putObject(key, RequestBody::fromText(text), ObjectHeaders::noCacheJSON()));
    }

    // A folder that plays, with its record.
    void addVideo(const std::string& folder, const std::string& title, std::string_view visibility) {
        put("videos/" + folder + "/video.json",
            R"({"version":1,"title":")" + title + R"(","visibility":")" + std::string(visibility) +
                R"(","created":"2026-03-01T09:00:00Z","updated":"2026-03-01T09:00:00Z"})");
        put("videos/" + folder + "/master.m3u8", "#EXTM3U\n");
    }

    // Every object of the bucket as a file of a new directory at its key.
    std::filesystem::path copyBucket() {
        const auto directory = copies.path() / std::to_string(++copied);
        for (const auto& key : runBlocking(bucket->listKeys(""))) {
            const auto data = runBlocking(bucket->getObject(key));
            EXPECT_TRUE(data) << key;
            if (!data) continue;
            std::filesystem::create_directories((directory / key).parent_path());
            writeFileAtomically(directory / key, *data);
        }
        return directory;
    }

    // One run of the Worker's side; false when one of its tests failed.
    bool runWorker(const std::string& phase, const std::filesystem::path& site) {
        const auto node = findOnSearchPath("node");
        EXPECT_TRUE(node) << "node is not on PATH";
        if (!node) return false;
        const std::filesystem::path source(QUARLO_SOURCE_DIR);
        const ProcessResult result = runBlocking(
            runProcess(*node, {(source / "worker/test/viewer_sign_in.mjs").string(), phase, site.string(),
                               QUARLO_WORKER_BUNDLE_DIR, state.path().string(), (source / ".tools").string()}));
        EXPECT_EQ(result.termination, ProcessTermination{}) << result.standardOutput << result.standardError;
        std::cout << result.standardOutput;
        return result.termination == ProcessTermination{};
    }

    // The viewer file as the Worker left it, put back into the bucket: it reads with the passkey
    // and no invitation, in exactly the form the application writes.
    ViewerPasskey passkeyWritten(const ViewerID& id, Timestamp invited) {
        const Bytes written = readFile(state.path() / "viewer.json");
        runBlocking(bucket->putObject(viewerKey(id), RequestBody(written), Viewer::fileHeaders()));
        const auto stored = runBlocking(readViewer(bucket, id));
        EXPECT_TRUE(stored && stored->viewer);
        if (!stored || !stored->viewer) return {};
        EXPECT_EQ(stored->viewer->name, "Ada Lovelace");
        EXPECT_EQ(stored->viewer->created, invited);
        EXPECT_EQ(stored->viewer->jsonData(), written);
        const auto* passkey = std::get_if<ViewerPasskey>(&stored->viewer->access);
        EXPECT_TRUE(passkey) << "the file still holds the invitation";
        if (!passkey) return {};
        EXPECT_FALSE(passkey->credentialID.empty());
        EXPECT_FALSE(passkey->publicKey.empty());
        EXPECT_EQ(passkey->transports, std::vector<std::string>{"usb"});
        EXPECT_GE(passkey->created, invited);
        EXPECT_LT(passkey->created, invited + std::chrono::minutes(10));
        return *passkey;
    }

    MotoServer& moto;
    std::string bucketName;
    std::shared_ptr<Bucket> bucket;
    TempDir state;
    TempDir copies;
    int copied = 0;
};

} // namespace

TEST_F(ViewerSignIn, TheInvitationMakesAPasskeyThatSignsInUntilANewLinkOrTheRemoval) {
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(QUARLO_WORKER_BUNDLE_DIR) / "manifest.json"))
        << "the build makes the page Worker bundle in " << QUARLO_WORKER_BUNDLE_DIR;

    addVideo("harbour-walk", "Harbour walk", "public");
    addVideo("quiet-corner-x7k2m9p4", "Quiet corner", "unlisted");
    runBlocking(Library(Destination(bucket, "videos"), testUploadOptions()).writeCatalog());
    HomePageSettings home(false, "Harbour Films", true, HomePageSettings::Sort::newest,
                          HomePageSettings::PosterSize::medium);
    const SiteSettings site("videos", "watch", *Hostname::make("media.example.test"), *Hostname::make(pageHost),
                            SiteTemplate::auto_, EmbedSettings(EmbedSettings::Sites::any, {}), {}, home,
                            DeployedWorker("quarlo-" + bucketName, *SemanticVersion::parse("1.0.0")), std::nullopt,
                            SiteFonts(), {}, AudioLoudness::web);
    runBlocking(site.write(bucket));

    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const ViewerInvitation invitation = runBlocking(inviteViewer(bucket, "Ada Lovelace", pageHost, now));
    const ViewerInvitation expired = runBlocking(inviteViewer(bucket, "Old Friend", pageHost, now - 8 * 24h));
    writeFileAtomically(
        state.path() / "links.json",
        std::string_view(json::serialize(json::object{{"link", std::string(invitation.link.buffer())},
                                                      {"expired", std::string(expired.link.buffer())}})));
    ASSERT_TRUE(runWorker("invite", copyBucket()));

    const ViewerPasskey first = passkeyWritten(invitation.viewer.id, now);

    // A new link signs the viewer out, and makes a new passkey.
    const auto invited = runBlocking(readViewer(bucket, invitation.viewer.id));
    ASSERT_TRUE(invited);
    const ViewerInvitation renewed = runBlocking(renewViewerLink(bucket, *invited, pageHost, now));
    writeFileAtomically(
        state.path() / "links.json",
        std::string_view(json::serialize(json::object{{"link", std::string(invitation.link.buffer())},
                                                      {"renewed", std::string(renewed.link.buffer())}})));
    ASSERT_TRUE(runWorker("renewed", copyBucket()));
    const ViewerPasskey second = passkeyWritten(invitation.viewer.id, now);
    EXPECT_NE(second.credentialID, first.credentialID);

    const auto stored = runBlocking(readViewer(bucket, invitation.viewer.id));
    ASSERT_TRUE(stored);
    runBlocking(removeViewer(bucket, *stored));
    EXPECT_TRUE(runWorker("removed", copyBucket()));
}
