// Shared pieces of the publishing tests: publishers with fast test settings, bucket clients
// for a stand-in server or moto, and the tools as the application finds them.
#pragma once

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "media/poster_frame_scorer.h"
#include "publishing/publisher.h"
#include "support/stand_in_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace PublishingSupport {

namespace fs = std::filesystem;
using namespace QuarloCore;

inline std::shared_ptr<Bucket> bucketAt(int port, std::string bucket = "b", std::string account = "acct",
                                        std::string keyID = "AKIDEXAMPLE",
                                        std::string secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY") {
    return std::make_shared<Bucket>(BucketLocation{std::move(account), std::move(bucket)},
                                    S3Credentials{std::move(keyID), std::move(secret)}, 32, UrlSessionOptions{},
                                    StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(port), false});
}

inline std::shared_ptr<Bucket> standInBucket(const QuarloTest::StandInServer& server, std::string bucket = "b",
                                             std::string account = "acct") {
    return bucketAt(server.port(), std::move(bucket), std::move(account));
}

// Four transfers at a time, 5 MiB parts, retries 10 ms apart.
inline UploadOptions testUploadOptions() {
    UploadOptions options;
    options.concurrency = 4;
    options.readConcurrency = 4;
    options.partSize = 5 * 1024 * 1024;
    options.maxRetries = 5;
    options.retryDelay = std::chrono::milliseconds(10);
    return options;
}

// The tools with the packager's folder searched first.
inline Tools locatedTools() {
    const char* packager = std::getenv("QUARLO_PACKAGER");
    const fs::path folder = packager ? fs::path(packager).parent_path() : fs::path(QUARLO_SOURCE_DIR) / ".tools/bin";
    return Tools::locate(std::optional<fs::path>(folder));
}

// The settings of a publisher with the fastest encoder settings and an unlimited upload limit.
inline PublisherSettings testPublisherSettings(Destination destination, fs::path workRoot, Tools tools = {}) {
    return {.tools = std::move(tools),
            .encoder = std::make_shared<X26xEncoder>("ultrafast"),
            .destination = std::move(destination),
            .limiter = std::make_shared<RateLimiter>(0),
            .uploadOptions = testUploadOptions(),
            .workRoot = std::move(workRoot),
            .posterScorer = std::make_shared<PictureStatisticsScorer>()};
}

inline Publisher testPublisher(Destination destination, fs::path workRoot, Tools tools = {}) {
    return Publisher(testPublisherSettings(std::move(destination), std::move(workRoot), std::move(tools)));
}

using QuarloTest::thrownQuarloError;

inline std::string xml(std::string_view inside) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + std::string(inside);
}

} // namespace PublishingSupport
