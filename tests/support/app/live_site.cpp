#include "support/app/live_site.h"

#include "platform/tasks.h"
#include "stores/system_keychain.h"
#include "support/media_fixtures.h"

#include <boost/json.hpp>

namespace Quarlo::Testing {

namespace Core = QuarloCore;

void makeLiveClips(const std::filesystem::path& folder) {
    QuarloTest::VideoOptions options;
    options.seconds = 2;
    QuarloTest::MediaFixtures::makeVideo(folder / "harbour-walk.mp4", options);
    options.seconds = 3;
    options.width = 256;
    options.height = 144;
    QuarloTest::MediaFixtures::makeVideo(folder / "new.mp4", options);
}

LiveSiteOptions liveSiteOptions(const std::filesystem::path& home, int storagePort) {
    LiveSiteOptions options;
    options.keychain = std::make_shared<SystemKeychain>(std::make_shared<AllowingPrompt>());
    options.defaults = UserDefaults::standard();
    options.appCaches = home / "caches";
    options.endpoints.storage =
        Core::StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(storagePort), false};
    options.toolsDirectory = std::filesystem::path(QUARLO_SOURCE_DIR) / ".tools" / "bin";
    return options;
}

void writeLiveSiteSettings(const QuarloTest::MotoServer& moto, const std::string& bucket,
                           Core::SiteTemplate pageTemplate) {
    const Core::SiteSettings site("videos", "", *Core::Hostname::make("media.example.com"),
                                  *Core::Hostname::make("watch.example.com"), pageTemplate,
                                  Core::EmbedSettings::allowAll(), {}, Core::HomePageSettings(),
                                  Core::DeployedWorker("quarlo", *Core::SemanticVersion::parse("1.0.0")), std::nullopt,
                                  Core::SiteFonts::empty(), {}, Core::AudioLoudness::broadcast);
    const auto target = motoBucket(moto, bucket);
    Core::runBlocking([&]() -> Core::Async<void> { co_await site.write(target); });
}

BucketAccess liveSiteAccess(const std::string& bucket, const QuarloTest::MotoServer& moto) {
    return BucketAccess{SiteSettings::fromJson(boost::json::value{{"account_id", "account"},
                                                                  {"bucket", bucket},
                                                                  {"folder_path", "videos"},
                                                                  {"media_host", "media.example.com"},
                                                                  {"page_host", "watch.example.com"}}),
                        R2Credentials{"token-id", moto.accessKeyID(), moto.secretAccessKey(), std::nullopt}};
}

std::shared_ptr<Core::Bucket> motoBucket(const QuarloTest::MotoServer& moto, const std::string& bucket) {
    return std::make_shared<Core::Bucket>(
        Core::BucketLocation{"account", bucket}, Core::S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
        Core::UrlSessionOptions{}, Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false});
}

} // namespace Quarlo::Testing
