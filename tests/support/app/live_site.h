// The live services of a test site: clips to publish, the factory's options on a keyring that
// allows every access, and direct access to the site's moto bucket.
#pragma once

#include "adapters/live_site_services.h"
#include "foundation/bucket.h"
#include "services/site_values.h"
#include "site/site_settings.h"
#include "stores/user_presence.h"
#include "support/moto_server.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Quarlo::Testing {

class AllowingPrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string&) override { return true; }
};

// Writes "harbour-walk.mp4" (2 s, 320 × 240) and "new.mp4" (3 s, 256 × 144) into `folder`.
void makeLiveClips(const std::filesystem::path& folder);

// The system keychain behind an allowing prompt, the standard defaults, caches under `home`,
// storage at 127.0.0.1:`storagePort` and the project's media tools.
LiveSiteOptions liveSiteOptions(const std::filesystem::path& home, int storagePort);

// The access of a site whose videos lie under "videos" in `bucket` on moto, with moto's keys.
Quarlo::BucketAccess liveSiteAccess(const std::string& bucket, const QuarloTest::MotoServer& moto);

// Writes the settings file of that site into `bucket` on moto: pages under "videos" with the
// given template, every embed allowed, no fonts or stylesheets.
void writeLiveSiteSettings(const QuarloTest::MotoServer& moto, const std::string& bucket,
                           QuarloCore::SiteTemplate pageTemplate);

// The bucket on moto itself, past any proxy.
std::shared_ptr<QuarloCore::Bucket> motoBucket(const QuarloTest::MotoServer& moto, const std::string& bucket);

} // namespace Quarlo::Testing
