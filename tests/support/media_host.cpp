#include "support/media_host.h"

#include "foundation/bucket.h"
#include "platform/url_session.h"
#include "site/site_settings.h"
#include "support/moto_server.h"

namespace QuarloTest {

using namespace QuarloCore;

MediaHostCertificate& mediaHostCertificate() {
    static MediaHostCertificate shared;
    return shared;
}

std::shared_ptr<UrlSession> sessionReachingMediaHost(std::uint16_t port) {
    UrlSessionOptions options;
    options.caFile = mediaHostCertificate().ca.certificate();
    options.connectTo[std::string(testMediaHost) + ":443"] = "127.0.0.1:" + std::to_string(port);
    return UrlSession::make(options);
}

SiteSettings testSiteSettings(std::string path) {
    return SiteSettings(std::move(path), "", *Hostname::make(testMediaHost), *Hostname::make(testPageHost),
                        SiteTemplate::auto_, EmbedSettings(), {}, HomePageSettings(),
                        DeployedWorker("quarlo", *SemanticVersion::parse("1.0.0")), std::nullopt, SiteFonts(), {},
                        AudioLoudness::broadcast);
}

std::shared_ptr<Bucket> bucketOnMoto(const std::string& name) {
    auto& moto = MotoServer::shared();
    return std::make_shared<Bucket>(BucketLocation{"account", name},
                                    S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32, UrlSessionOptions{},
                                    StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
}

} // namespace QuarloTest
