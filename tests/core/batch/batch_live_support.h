// Shared pieces of the batch engine's live tests: a publisher with fast test settings on a
// bucket's "videos/" folder, and tiny clips.
#pragma once

#include "core/publishing/publishing_support.h"
#include "foundation/bucket.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"

#include <filesystem>
#include <memory>

namespace BatchLiveSupport {

// The fastest encoder, unlimited uploads, retries 10 ms apart, work directories under `workRoot`.
inline std::shared_ptr<QuarloCore::Publisher> videosPublisher(std::shared_ptr<QuarloCore::Bucket> bucket,
                                                              const std::filesystem::path& workRoot) {
    return std::make_shared<QuarloCore::Publisher>(PublishingSupport::testPublisher(
        QuarloCore::Destination(std::move(bucket), "videos"), workRoot, PublishingSupport::locatedTools()));
}

// A one-second clip of 160 × 90 at 10 frames per second, with audio.
inline void makeClip(const std::filesystem::path& path) {
    QuarloTest::VideoOptions options;
    options.seconds = 1;
    options.width = 160;
    options.height = 90;
    options.fps = 10;
    QuarloTest::MediaFixtures::makeVideo(path, options);
}

// The moto bucket of the name, reached through the proxy.
inline std::shared_ptr<QuarloCore::Bucket> bucketThrough(const QuarloTest::FaultProxy& proxy,
                                                         const std::string& bucket) {
    auto& moto = QuarloTest::MotoServer::shared();
    return std::make_shared<QuarloCore::Bucket>(
        QuarloCore::BucketLocation{"account", bucket},
        QuarloCore::S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32, QuarloCore::UrlSessionOptions{},
        QuarloCore::StorageEndpoint{moto.scheme(), moto.host(), static_cast<std::uint16_t>(proxy.port()), false});
}

} // namespace BatchLiveSupport
