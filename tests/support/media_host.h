// A TLS stand-in for a site's media host: one certificate for the program, sessions that reach
// the stand-in's port in place of 443, and a bucket on moto beside it.
#pragma once

#include "support/test_ca.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QuarloCore {
class Bucket;
class UrlSession;
struct SiteSettings;
} // namespace QuarloCore

namespace QuarloTest {

inline constexpr const char* testMediaHost = "media.example.test";
inline constexpr const char* testPageHost = "watch.example.test";

struct MediaHostCertificate {
    TestCA ca;
    ServerCertificate certificate = ca.issue({testMediaHost});
};

// Made on first use.
MediaHostCertificate& mediaHostCertificate();

// A session that trusts the test authority and connects to 127.0.0.1:port for the media host.
std::shared_ptr<QuarloCore::UrlSession> sessionReachingMediaHost(std::uint16_t port);

// Settings of a site whose videos lie under `path`, on the test media and page hosts.
QuarloCore::SiteSettings testSiteSettings(std::string path);

// A client of the bucket `name` on moto, with moto's key pair.
std::shared_ptr<QuarloCore::Bucket> bucketOnMoto(const std::string& name);

} // namespace QuarloTest
