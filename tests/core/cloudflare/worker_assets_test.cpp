#include "cloudflare_stand_in.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <thread>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::MatchesRegex;

TEST(WorkerAsset, TakesItsContentTypeFromThePathsExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app/main.JS", "text/javascript; charset=utf-8"},
        {"/data.json", "application/json; charset=utf-8"},
        {"/logo.svg", "image/svg+xml; charset=utf-8"},
        {"/logo.png", "image/png"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/sound.flac", "audio/flac"},
        {"/events.ics", "text/calendar; charset=utf-8"},
        {"/file.unknownextension", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(WorkerAsset::contentTypeFor(path), type) << path;
}

TEST(WorkerAsset, HashesTheBase64TextWithTheExtension) {
    EXPECT_EQ(WorkerAsset::hashFor(asBytes("hello"), "/a/greeting.txt"), "129d0bf9c674d4cc340cf5f8feeb9f36");
    EXPECT_EQ(WorkerAsset::hashFor(asBytes("<h1>hi</h1>"), "/index.html"), "81f20b8a74d6ef9cdfa6039a9db5e33a");
    EXPECT_EQ(WorkerAsset::hashFor(asBytes("x"), "/noextension"), "5e21d86b709b6aa2d5fff6d7cfed56ab");
}

class AssetUpload : public CloudflareStandIn {
protected:
    TempDir folder;
    std::vector<WorkerAsset> assets;

    static constexpr const char* sessionPath = "/accounts/acc/workers/scripts/quarlo-media/assets-upload-session";
    static constexpr const char* uploadPath = "/accounts/acc/workers/assets/upload";

    void SetUp() override {
        for (int i = 1; i <= 6; ++i) {
            const std::string path = "/asset" + std::to_string(i) + (i % 2 ? ".css" : ".png");
            const std::string content = "content of " + path;
            writeFileAtomically(folder / ("asset" + std::to_string(i)), content);
            assets.push_back({path, folder / ("asset" + std::to_string(i)), content.size(),
                              WorkerAsset::contentTypeFor(path), "h" + std::to_string(i)});
        }
    }

    static StandInResponse session(const std::string& buckets) {
        return envelope(R"({"jwt":"session-jwt","buckets":)" + buckets + "}");
    }
};

TEST_F(AssetUpload, SendsTheManifestAndSkipsUploadsCloudflareHasAlready) {
    route("POST", sessionPath, answer(session("[[],[]]")));
    const auto token = runBlocking(
        [&]() -> Async<std::string> { co_return co_await api().startAssetUpload("acc", "quarlo-media", assets); });
    EXPECT_EQ(token, "session-jwt");
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + testToken);
    EXPECT_EQ(
        sent.body,
        R"({"manifest":{"/asset1.css":{"hash":"h1","size":22},"/asset2.png":{"hash":"h2","size":22},"/asset3.css":{"hash":"h3","size":22},"/asset4.png":{"hash":"h4","size":22},"/asset5.css":{"hash":"h5","size":22},"/asset6.png":{"hash":"h6","size":22}}})");
}

TEST_F(AssetUpload, SendsTheBucketsAtMostThreeAtATime) {
    route("POST", sessionPath, answer(session(R"([["h1"],["h2","h3"],[],["h4"],["h5"],["h6"]])")));
    std::atomic<int> inFlight{0}, most{0};
    route("POST", uploadPath, [&](const RecordedRequest& request) {
        const int now = ++inFlight;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        // The batch that starts last also answers last.
        const std::string first = request.parts.at(0).name;
        std::this_thread::sleep_for(std::chrono::milliseconds(first == "h6" ? 200 : 60));
        --inFlight;
        return envelope(R"({"jwt":"completion-)" + first + R"("})", "", 201);
    });
    const auto token = runBlocking(
        [&]() -> Async<std::string> { co_return co_await api().startAssetUpload("acc", "quarlo-media", assets); });
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(token, "completion-h6");
    std::vector<RecordedRequest> uploads;
    for (const auto& request : requests())
        if (request.path == std::string("/client/v4") + uploadPath) uploads.push_back(request);
    ASSERT_EQ(uploads.size(), 5u);
    for (const auto& upload : uploads) {
        EXPECT_EQ(target(upload), std::string(uploadPath) + "?base64=true");
        EXPECT_EQ(upload.header("Authorization"), "Bearer session-jwt");
        EXPECT_THAT(*upload.header("Content-Type"), MatchesRegex("multipart/form-data; boundary=quarlo-[0-9A-F-]{36}"));
    }
    const auto batchOf = [&](const std::string& firstHash) {
        for (const auto& upload : uploads)
            if (!upload.parts.empty() && upload.parts[0].name == firstHash) return upload.parts;
        return std::vector<RecordedPart>{};
    };
    const auto base64 = [](const std::string& text) { return base64Encode(asBytes(text)); };
    EXPECT_EQ(batchOf("h2"),
              (std::vector<RecordedPart>{{"h2", "h2", "image/png", base64("content of /asset2.png")},
                                         {"h3", "h3", "text/css; charset=utf-8", base64("content of /asset3.css")}}));
}

TEST_F(AssetUpload, TheFirstFailureCancelsTheOtherBatches) {
    route("POST", sessionPath, answer(session(R"([["h1"],["h2"],["h3"],["h4"],["h5"],["h6"]])")));
    route("POST", uploadPath, [&](const RecordedRequest& request) {
        if (request.parts.at(0).name == "h1") return failure(400, R"([{"code":10021,"message":"bad asset"}])");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return envelope(R"({"jwt":"late"})");
    });
    const auto started = std::chrono::steady_clock::now();
    const auto error = thrownBy<CloudflareError>(
        [&]() -> Async<void> { co_await api().startAssetUpload("acc", "quarlo-media", assets); });
    EXPECT_EQ(error.status, 400);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
    // The session and the three batches that had started; none after the failure.
    EXPECT_LE(requests().size(), 4u);
}

TEST_F(AssetUpload, RefusesAHashTheBundleLacks) {
    route("POST", sessionPath, answer(session(R"([["h1","unknown-hash"]])")));
    route("POST", uploadPath, answer(envelope(R"({"jwt":"x"})")));
    const auto error =
        thrownBy<QuarloError>([&]() -> Async<void> { co_await api().startAssetUpload("acc", "quarlo-media", assets); });
    EXPECT_EQ(error.description(), "Cloudflare requested an asset that the bundle does not have (unknown-hash)");
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(AssetUpload, FailsWithoutSessionOrCompletionToken) {
    route("POST", sessionPath, answer(envelope("null")));
    EXPECT_EQ(thrownBy<QuarloError>([&]() -> Async<void> {
                  co_await api().startAssetUpload("acc", "quarlo-media", assets);
              }).description(),
              "Cloudflare gave no asset upload session for “quarlo-media”");
    route("POST", "/accounts/acc/workers/scripts/other/assets-upload-session", answer(session(R"([["h1"],["h2"]])")));
    route("POST", uploadPath, answer(envelope("{}")));
    EXPECT_EQ(thrownBy<QuarloError>([&]() -> Async<void> {
                  co_await api().startAssetUpload("acc", "other", assets);
              }).description(),
              "Cloudflare gave no completion token for the assets of “other”");
}
