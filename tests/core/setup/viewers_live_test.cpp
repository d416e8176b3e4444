// Viewers of a site in a bucket on moto: list, invite, new link, remove, and two writers.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "setup/viewers.h"
#include "support/fault_proxy.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/thrown_error.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MotoServer;
using QuarloTest::thrownQuarloError;

namespace {

constexpr const char* pageHost = "watch.example.test";

Timestamp start() { return *iso8601Style().parse("2026-03-01T09:30:00Z"); }

class ViewersTest : public ::testing::Test {
protected:
    ViewersTest() : bucket(QuarloTest::bucketOnMoto(MotoServer::shared().newBucket())) {}

    std::vector<StoredViewer> list() {
        return runBlocking([&]() -> Async<std::vector<StoredViewer>> { co_return co_await listViewers(bucket); });
    }
    ViewerInvitation invite(std::string name, Timestamp now = start()) {
        return runBlocking(
            [&]() -> Async<ViewerInvitation> { co_return co_await inviteViewer(bucket, name, pageHost, now); });
    }
    ViewerInvitation renew(StoredViewer viewer, Timestamp now) {
        return runBlocking(
            [&]() -> Async<ViewerInvitation> { co_return co_await renewViewerLink(bucket, viewer, pageHost, now); });
    }
    std::optional<StoredViewer> read(const ViewerID& id) {
        return runBlocking([&]() -> Async<std::optional<StoredViewer>> { co_return co_await readViewer(bucket, id); });
    }
    void put(const std::string& key, std::string_view text) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody::fromText(text), ObjectHeaders::noCacheJSON());
        });
    }
    std::optional<Bytes> get(const std::string& key) {
        return runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject(key); });
    }
    // The token of an invitation link.
    static std::string token(const ViewerInvitation& invitation) {
        const std::string text(invitation.link.buffer());
        return text.substr(text.rfind('.') + 1);
    }

    std::shared_ptr<Bucket> bucket;
};

TEST_F(ViewersTest, InvitesListsGivesANewLinkAndRemoves) {
    EXPECT_TRUE(list().empty());

    const ViewerInvitation ann = invite("  Ann Lee \n");
    const std::regex link("https://watch\\.example\\.test/_invite/([A-Za-z0-9_-]{22})\\.([A-Za-z0-9_-]{43})");
    std::smatch parts;
    const std::string linkText(ann.link.buffer());
    ASSERT_TRUE(std::regex_match(linkText, parts, link)) << linkText;
    EXPECT_EQ(parts[1].str(), ann.viewer.id.text());
    ASSERT_TRUE(ann.viewer.viewer);
    EXPECT_EQ(ann.viewer.viewer->name, "Ann Lee");

    // The file as stored: created now, expires 7 days later, hash of the link's token.
    const auto data = get(viewerKey(ann.viewer.id));
    ASSERT_TRUE(data);
    const auto object = boost::json::parse(std::string(data->begin(), data->end())).as_object();
    EXPECT_EQ(object.at("name").as_string(), "Ann Lee");
    EXPECT_EQ(object.at("created").as_string(), "2026-03-01T09:30:00Z");
    EXPECT_EQ(object.at("invite").as_object().at("expires").as_string(), "2026-03-08T09:30:00Z");
    EXPECT_EQ(object.at("invite").as_object().at("hash").as_string(), ViewerInvite::tokenHash(token(ann)));
    EXPECT_TRUE(object.at("passkey").is_null());
    EXPECT_EQ(object.at("version").as_int64(), 1);

    const ViewerInvitation bo = invite("Ann Lee"); // names need not be unique
    const auto listed = list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_LT(listed[0].id.text(), listed[1].id.text());
    for (const auto& viewer : listed) EXPECT_EQ(viewer, viewer.id == ann.viewer.id ? ann.viewer : bo.viewer);

    // The viewer made a passkey; a new link turns it back into an invitation.
    const std::string withPasskey = std::string(R"({"version":1,"name":"Ann Lee","created":"2026-03-01T09:30:00Z",)") +
                                    R"("invite":null,"passkey":{"id":"c","public_key":"k","transports":["usb"],)" +
                                    R"("created":"2026-03-02T08:00:00Z"}})";
    put(viewerKey(ann.viewer.id), withPasskey);
    const auto stored = read(ann.viewer.id);
    ASSERT_TRUE(stored && stored->viewer);
    ASSERT_TRUE(std::holds_alternative<ViewerPasskey>(stored->viewer->access));
    const ViewerInvitation renewed = renew(*stored, start() + 48h);
    EXPECT_EQ(renewed.viewer.id, ann.viewer.id);
    EXPECT_EQ(renewed.viewer.viewer->name, "Ann Lee");
    EXPECT_EQ(renewed.viewer.viewer->created, start());
    const auto& newInvite = std::get<ViewerInvite>(renewed.viewer.viewer->access);
    EXPECT_EQ(newInvite.expires, start() + 48h + 604800s);
    EXPECT_EQ(newInvite.hash, ViewerInvite::tokenHash(token(renewed)));
    EXPECT_NE(token(renewed), token(ann));
    EXPECT_EQ(read(ann.viewer.id), renewed.viewer);

    // Removal deletes the file whatever it holds now.
    put(viewerKey(bo.viewer.id), R"({"version":1,"name":"changed elsewhere"})");
    runBlocking([&]() -> Async<void> {
        co_await removeViewer(bucket, StoredViewer{bo.viewer.id, "stale", std::nullopt});
    });
    EXPECT_EQ(read(bo.viewer.id), std::nullopt);
    EXPECT_EQ(list(), std::vector<StoredViewer>{renewed.viewer});
}

TEST_F(ViewersTest, TwoWritersNeverLoseAChange) {
    const ViewerInvitation ann = invite("Ann");
    // Two collaborators read the viewer, then both give it a new link.
    const StoredViewer first = *read(ann.viewer.id);
    const StoredViewer second = *read(ann.viewer.id);
    const ViewerInvitation winner = renew(first, start() + 1h);
    const auto conflict = thrownQuarloError([&] { renew(second, start() + 2h); });
    ASSERT_TRUE(conflict);
    EXPECT_EQ(*conflict, QuarloError::conflict(viewerKey(ann.viewer.id)));
    // The winner's link stands; the loser wrote nothing.
    EXPECT_EQ(read(ann.viewer.id), winner.viewer);

    // A second change from the winner's version goes through.
    const ViewerInvitation next = renew(*read(ann.viewer.id), start() + 3h);
    EXPECT_EQ(read(ann.viewer.id), next.viewer);
    const StoredViewer base = next.viewer;

    // A viewer removed after it was read cannot get a new link either.
    runBlocking([&]() -> Async<void> { co_await removeViewer(bucket, base); });
    EXPECT_TRUE(thrownQuarloError([&] { renew(base, start() + 4h); }));
    EXPECT_EQ(read(ann.viewer.id), std::nullopt);
}

TEST_F(ViewersTest, ANewLinkThatLandedIsRecognisedWhenItsAnswerIsLost) {
    const ViewerInvitation ann = invite("Ann");
    auto& moto = MotoServer::shared();
    QuarloTest::FaultProxy proxy(moto.host(), moto.port());
    const auto proxied = std::make_shared<Bucket>(
        bucket->location(), S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4, UrlSessionOptions{},
        StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(proxy.port()), false});
    const auto isWrite = [](const std::string& method, const std::string&) { return method == "PUT"; };
    struct Case {
        const char* name;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"the answer is lost", [&] { proxy.loseAnswersAfter(0, isWrite, 503); }},
        {"the connection is cut after the answer's head", [&] { proxy.cutAnswers(1, isWrite); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredViewer before = *read(ann.viewer.id);
        c.fault();
        const ViewerInvitation renewed = runBlocking([&]() -> Async<ViewerInvitation> {
            co_return co_await renewViewerLink(proxied, before, pageHost, start() + 1h);
        });
        proxy.heal();
        // The new link is the one the file now holds, and the old one no longer works.
        EXPECT_EQ(read(ann.viewer.id), renewed.viewer);
        EXPECT_NE(token(renewed), token(ann));
        EXPECT_NE(renewed.viewer.viewer->access, before.viewer->access);
    }
    // A write that did not land still fails.
    const StoredViewer before = *read(ann.viewer.id);
    proxy.failAfter(0, isWrite, 503);
    EXPECT_TRUE(thrownQuarloError([&] {
        runBlocking([&]() -> Async<ViewerInvitation> {
            co_return co_await renewViewerLink(proxied, before, pageHost, start() + 2h);
        });
    }));
    proxy.heal();
    EXPECT_EQ(read(ann.viewer.id), before);
}

TEST_F(ViewersTest, ListsUnreadableFilesAndSkipsOtherKeys) {
    const ViewerInvitation ann = invite("Ann");
    const std::string prefix = "_quarlo/viewers/";
    put(prefix + "AAAAAAAAAAAAAAAAAAAAAA.json", R"({"version":2,"name":"from the future"})");
    put(prefix + "notes.txt", "x");
    put(prefix + "AAAAAAAAAAAAAAAAAAAAAA.txt", "x");
    put(prefix + "not-an-id.json", "{}");
    put(prefix + "AAAAAAAAAAAAAAAAAAAAAB.json", "{}");
    put(prefix + "deeper/AAAAAAAAAAAAAAAAAAAAAA.json", "{}");
    const auto listed = list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_LT(listed[0].id.text(), listed[1].id.text());
    // The random ID of the invitation may sort before or after the other.
    const bool annFirst = listed[0].id == ann.viewer.id;
    const StoredViewer& unreadable = listed[annFirst ? 1 : 0];
    EXPECT_EQ(unreadable.id.text(), "AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(unreadable.viewer, std::nullopt);
    EXPECT_FALSE(unreadable.etag.empty());
    EXPECT_EQ(listed[annFirst ? 0 : 1], ann.viewer);

    const auto refused = thrownQuarloError([&] { renew(unreadable, start()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "This viewer is from a newer version of Quarlo. Update the app to change it.");

    const auto blank = thrownQuarloError([&] { invite(" \n\t "); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, QuarloError::config("A viewer needs a name."));
    EXPECT_EQ(list().size(), 2u);
}

} // namespace
