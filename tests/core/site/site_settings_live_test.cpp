// The site settings file in a bucket on moto's S3 server.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "platform/tasks.h"
#include "site/site_settings.h"
#include "support/moto_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::MotoServer;

namespace {

std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

SiteSettings settingsOfASite() {
    return SiteSettings(
        "videos", "watch", *Hostname::make("media.example.com"), *Hostname::make("www.example.com"),
        SiteTemplate::light, EmbedSettings::allowAll(), {*WebOrigin::make("https://cdn.example.net")},
        HomePageSettings(true, "Films", true, HomePageSettings::Sort::newest, HomePageSettings::PosterSize::medium),
        DeployedWorker("quarlo-pages", {1, 2, 0, {}}), "zone-1", SiteFonts::empty(), {}, AudioLoudness::web);
}

class SiteSettingsOnMoto : public ::testing::Test {
protected:
    SiteSettingsOnMoto() : bucket(bucketWithSecret(MotoServer::shared().secretAccessKey())) {}

    std::shared_ptr<Bucket> bucketWithSecret(const std::string& secret) {
        auto& moto = MotoServer::shared();
        return std::make_shared<Bucket>(BucketLocation{"account", bucketName},
                                        S3Credentials{moto.accessKeyID(), secret}, 32, UrlSessionOptions{},
                                        StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
    }

    std::optional<SiteSettings> read() {
        return runBlocking(
            [&]() -> Async<std::optional<SiteSettings>> { co_return co_await SiteSettings::read(bucket); });
    }
    // Saves pages edited from those of settingsOfASite.
    SiteSettings savePages(SitePages pages) {
        return runBlocking([&]() -> Async<SiteSettings> {
            co_return co_await SiteSettings::savePages(settingsOfASite().pages(), pages, bucket);
        });
    }
    void putFile(const std::string& content) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(SiteFolder::siteSettings(), RequestBody::fromText(content),
                                       ObjectHeaders::noCacheJSON());
        });
    }
    std::optional<std::string> storedFile() {
        auto data = runBlocking(
            [&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject(SiteFolder::siteSettings()); });
        if (!data) return std::nullopt;
        return text(*data);
    }

    std::string bucketName = MotoServer::shared().newBucket();
    std::shared_ptr<Bucket> bucket;
};

} // namespace

TEST_F(SiteSettingsOnMoto, ReadsNoneFromABucketWithoutTheFile) { EXPECT_EQ(read(), std::nullopt); }

TEST_F(SiteSettingsOnMoto, ReadsWhatItWrote) {
    const auto settings = settingsOfASite();
    runBlocking([&]() -> Async<void> { co_await settings.write(bucket); });
    EXPECT_EQ(read(), settings);
    EXPECT_EQ(storedFile(), text(settings.jsonData()));
    const auto response = runBlocking([&]() -> Async<UrlResponse> {
        co_return co_await bucket->send({.method = "HEAD", .key = SiteFolder::siteSettings()});
    });
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("Cache-Control"), "no-cache");

    // A later write replaces the file whatever it holds.
    auto changed = settings;
    changed.template_ = SiteTemplate::custom;
    runBlocking([&]() -> Async<void> { co_await changed.write(bucket); });
    EXPECT_EQ(read(), changed);
}

TEST_F(SiteSettingsOnMoto, PassesOnTheErrorsOfTheFileAndOfTheBucket) {
    putFile(R"({"version": 2})");
    auto error = QuarloTest::thrownQuarloError([&] { read(); });
    ASSERT_TRUE(error && error->as<QuarloError::Metadata>());
    EXPECT_EQ(
        error->description(),
        "_quarlo/site.json has version 2, from a newer version of Quarlo. This app reads version 1. Update the app.");

    bucket = bucketWithSecret("wrong secret");
    error = QuarloTest::thrownQuarloError([&] { read(); });
    ASSERT_TRUE(error && error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 403);
}

TEST_F(SiteSettingsOnMoto, SavesPagesOnlyWhenTheyChange) {
    // Stored compactly and with a key of its own, so that any rewrite changes the bytes.
    auto stored = settingsOfASite().toJson().as_object();
    stored["written_by"] = "another app";
    const std::string original = writeJson(stored);
    putFile(original);

    // Equal once the page path is normalised and the title trimmed: nothing is written.
    auto pages = settingsOfASite().pages();
    pages.pagePath = " /watch/ ";
    pages.homePage.title = " \tFilms\n ";
    EXPECT_EQ(savePages(pages), settingsOfASite());
    EXPECT_EQ(storedFile(), original);

    // A change writes the whole file and keeps the fields outside the pages.
    pages.pagePath = "/Watch/Now";
    pages.homePage.title = "New films\n";
    pages.mediaOrigins.clear();
    pages.audioLoudness = AudioLoudness::original;
    auto expected = settingsOfASite();
    expected.pagePath = "Watch/Now";
    expected.homePage.title = "New films";
    expected.mediaOrigins.clear();
    expected.audioLoudness = AudioLoudness::original;
    EXPECT_EQ(savePages(pages), expected);
    // Beside the fields, the write's id alone: the other app's key is gone.
    json::value written = parseJson(storedFile().value_or("null"));
    ASSERT_TRUE(written.is_object());
    const json::value* ids = written.as_object().if_contains(SiteSettings::writeIDsMember);
    EXPECT_EQ(ids && ids->is_array() ? ids->as_array().size() : 0u, 1u);
    written.as_object().erase(SiteSettings::writeIDsMember);
    EXPECT_EQ(writeJson(written, JsonStyle::pretty), text(expected.jsonData()));
    EXPECT_EQ(read(), expected);
}

TEST_F(SiteSettingsOnMoto, RefusesABadPagePathAndWritesNothing) {
    const auto settings = settingsOfASite();
    runBlocking([&]() -> Async<void> { co_await settings.write(bucket); });
    auto pages = settings.pages();
    pages.pagePath = "_private";
    const auto error = QuarloTest::thrownQuarloError([&] { savePages(pages); });
    ASSERT_TRUE(error && error->as<QuarloError::Config>());
    EXPECT_EQ(error->description(),
              "\u201C_private\u201D is not a valid folder path: use letters, digits, \u201C.\u201D, \u201C_\u201D and "
              "\u201C-\u201D between the \u201C/\u201D, and do not start it with \u201C_\u201D");
    EXPECT_EQ(storedFile(), text(settings.jsonData()));
}

TEST_F(SiteSettingsOnMoto, AsksForTheSetUpWhenTheBucketHasNoFile) {
    const auto error = QuarloTest::thrownQuarloError([&] { savePages(settingsOfASite().pages()); });
    ASSERT_TRUE(error && error->as<QuarloError::Config>());
    EXPECT_EQ(error->description(), "The bucket has no _quarlo/site.json. Set up the site first.");
    EXPECT_EQ(storedFile(), std::nullopt);
}
