// A library on moto's S3 server, reached through a recording proxy that can delay, refuse or
// answer requests in moto's place.
#pragma once

#include "foundation/bucket.h"
#include "library/library.h"
#include "media/jpeg_codec.h"
#include "platform/tasks.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace LibraryTest {

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;

// What the proxy does with one request: wait, then forward it to moto unless an answer is
// given in advance; an answer after forwarding replaces moto's (a lost answer).
struct ProxyAction {
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds delayAfterForwarding{0};
    std::optional<StandInResponse> answerInstead;
    std::optional<StandInResponse> answerAfterForwarding;
    // Called once the request has reached moto, before its answer goes back.
    std::function<void()> afterForwarding;
};
using ProxyRule = std::function<ProxyAction(const RecordedRequest&)>;

class S3Proxy {
public:
    explicit S3Proxy(std::uint16_t motoPort) : motoPort_(motoPort) {
        for (const char* method : {"GET", "PUT", "POST", "DELETE"})
            server_.route(method, ".*", [this](const RecordedRequest& request) { return handle(request); });
    }

    void setRule(ProxyRule rule) {
        std::lock_guard lock(mutex_);
        rule_ = std::move(rule);
    }
    // Answers the requests that match in moto's place: the first `times` of them, or all. Returns
    // the number of matching requests seen so far.
    std::shared_ptr<std::atomic<int>> answerInstead(std::function<bool(const RecordedRequest&)> matches,
                                                    StandInResponse answer, std::optional<int> times = std::nullopt) {
        auto seen = std::make_shared<std::atomic<int>>(0);
        setRule([=](const RecordedRequest& request) {
            ProxyAction action;
            if (matches(request) && (*seen)++ < times.value_or(std::numeric_limits<int>::max()))
                action.answerInstead = answer;
            return action;
        });
        return seen;
    }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::uint16_t port() const { return static_cast<std::uint16_t>(server_.port()); }

private:
    StandInResponse handle(const RecordedRequest& request) {
        ProxyRule rule;
        std::uint64_t number;
        {
            std::lock_guard lock(mutex_);
            rule = rule_;
            number = nextNumber_++;
            inFlight_.insert(number);
        }
        struct Done {
            S3Proxy& proxy;
            std::uint64_t number;
            void operator()() const {
                std::lock_guard lock(proxy.mutex_);
                proxy.inFlight_.erase(number);
                proxy.forwarded_.notify_all();
            }
            ~Done() { (*this)(); }
        } done{*this, number};
        const ProxyAction action = rule ? rule(request) : ProxyAction{};
        if (action.answerInstead) done(); // it never reaches moto
        if (action.delay.count() > 0) std::this_thread::sleep_for(action.delay);
        if (action.answerInstead) return *action.answerInstead;
        // A deletion reaches moto after every request that came in before it, as a server applies
        // what it has received: a request whose sender gave up waiting for the answer (a
        // cancelled upload) is not stored after the deletion that its sender sent later.
        if (request.method == "DELETE" ||
            (request.method == "POST" && request.target.find("delete") != std::string::npos)) {
            std::unique_lock lock(mutex_);
            forwarded_.wait(lock, [&] { return *inFlight_.begin() == number; });
        }
        auto forwarded = forward(request);
        if (action.afterForwarding) action.afterForwarding();
        if (action.delayAfterForwarding.count() > 0) std::this_thread::sleep_for(action.delayAfterForwarding);
        if (action.answerAfterForwarding) return *action.answerAfterForwarding;
        return forwarded;
    }

    StandInResponse forward(const RecordedRequest& request) {
        httplib::Request outgoing;
        outgoing.method = request.method;
        outgoing.path = request.target;
        for (const auto& [name, value] : request.headers)
            if (!sameName(name, "Content-Length")) outgoing.headers.emplace(name, value);
        outgoing.body = request.body;
        httplib::Client client("127.0.0.1", motoPort_);
        auto result = client.send(outgoing);
        if (!result) return StandInResponse{502, {}, "moto did not answer"};
        StandInResponse answer{result->status, {}, result->body};
        for (const auto& [name, value] : result->headers) {
            if (sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding") ||
                sameName(name, "Connection") || sameName(name, "Keep-Alive"))
                continue;
            answer.headers.emplace_back(name, value);
        }
        return answer;
    }

    static bool sameName(std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }

    std::uint16_t motoPort_;
    mutable std::mutex mutex_;
    std::condition_variable forwarded_;
    std::uint64_t nextNumber_ = 0;
    std::set<std::uint64_t> inFlight_; // the requests being handled, by the order they came in
    ProxyRule rule_;
    QuarloTest::StandInServer server_;
};

// Two computers writing one object at once: each of two proxies holds its first PUT of a key
// ending in `pathEnding` (or its first request that `matches`) until the other one's has come in
// too, so that two writers who read the same version send their writes together. Later writes
// pass at once.
class WriteMeeting {
public:
    explicit WriteMeeting(std::string pathEnding)
        : matches_([pathEnding = std::move(pathEnding)](const RecordedRequest& request) {
              return request.method == "PUT" && request.path.ends_with(pathEnding);
          }) {}
    explicit WriteMeeting(std::function<bool(const RecordedRequest&)> matches) : matches_(std::move(matches)) {}

    // The rule of proxy 0 or 1.
    ProxyRule rule(int side) {
        return [this, side](const RecordedRequest& request) {
            if (matches_(request)) {
                std::unique_lock lock(mutex_);
                if (!held_[side]) {
                    held_[side] = true;
                    met_.notify_all();
                    met_.wait_for(lock, std::chrono::seconds(20), [&] { return held_[0] && held_[1]; });
                }
            }
            return ProxyAction{};
        };
    }
    // The next round's first writes meet again.
    void reset() {
        std::lock_guard lock(mutex_);
        held_ = {false, false};
    }

private:
    std::function<bool(const RecordedRequest&)> matches_;
    std::mutex mutex_;
    std::condition_variable met_;
    std::array<bool, 2> held_{false, false};
};

// How many PUTs of keys ending in `ending` the proxies saw.
inline int putsEndingIn(std::string_view ending, std::initializer_list<const S3Proxy*> proxies) {
    int count = 0;
    for (const auto* seen : proxies)
        for (const auto& request : seen->requests()) count += request.method == "PUT" && request.path.ends_with(ending);
    return count;
}

inline StandInResponse storageError(int status, const std::string& code) {
    return StandInResponse{status, {{"Content-Type", "application/xml"}}, "<Error><Code>" + code + "</Code></Error>"};
}
inline StandInResponse slowDown() { return storageError(503, "SlowDown"); }
inline StandInResponse accessDenied() { return storageError(403, "AccessDenied"); }

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }
inline Timestamp at(std::int64_t secondsSince1970) { return Timestamp(std::chrono::seconds(secondsSince1970)); }

// A JPEG of a colour ramp.
inline Bytes jpegImage(int width, int height, std::uint8_t tint = 0) {
    RGBImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            pixel[2] = tint;
        }
    return *JPEGCodec::encode(image);
}

inline VideoMetadata record(std::string title, VideoVisibility visibility = VideoVisibility::public_) {
    return VideoMetadata(VideoDetails(title, std::nullopt, std::nullopt, visibility), std::nullopt, 4.0,
                         PixelSize{320, 240}, at(1741338900), at(1741338900), VideoAudio::track(AudioLoudness::web));
}

inline VideoMetadata withPosterName(VideoMetadata metadata, std::string name) {
    metadata.poster = PosterFile(std::move(name), {320, 240});
    return metadata;
}

// The keys that a multi-object delete request names, in order.
inline std::vector<std::string> deletedKeys(const RecordedRequest& request) {
    std::vector<std::string> keys;
    std::size_t at = 0;
    while ((at = request.body.find("<Key>", at)) != std::string::npos) {
        const auto end = request.body.find("</Key>", at);
        keys.push_back(request.body.substr(at + 5, end - at - 5));
        at = end;
    }
    return keys;
}

inline bool isDeleteBatch(const RecordedRequest& request) {
    return request.method == "POST" && request.target.find("delete") != std::string::npos;
}

inline std::optional<std::string> header(const RecordedRequest& request, std::string_view name) {
    return request.header(name);
}

using RequestMatch = std::function<bool(const RecordedRequest&)>;

inline RequestMatch putOf(std::string key) {
    return [key](const RecordedRequest& request) { return request.method == "PUT" && request.path.ends_with(key); };
}
inline RequestMatch anyCopy() {
    return [](const RecordedRequest& request) { return request.header("x-amz-copy-source").has_value(); };
}
inline RequestMatch anyDeleteBatch() {
    return [](const RecordedRequest& request) { return isDeleteBatch(request); };
}

// Another computer's operation, on a thread of its own: its first request that `held` matches
// waits until this computer's first request that `phase` matches has come in; that request
// then waits until the other operation has ended. Without a phase the other operation goes on
// once release() is called.
class HeldOperation {
public:
    HeldOperation(S3Proxy& mine, S3Proxy& theirs, RequestMatch held, std::optional<RequestMatch> phase) {
        theirs.setRule([this, held](const RecordedRequest& request) {
            if (held(request)) {
                std::unique_lock lock(mutex_);
                if (!isHeld_) {
                    isHeld_ = true;
                    changed_.notify_all();
                    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
                }
            }
            return ProxyAction{};
        });
        if (phase)
            mine.setRule([this, match = *phase](const RecordedRequest& request) {
                std::unique_lock lock(mutex_);
                if (!released_ && match(request)) {
                    released_ = true;
                    changed_.notify_all();
                    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
                }
                return ProxyAction{};
            });
    }

    // Runs `operation` and waits until it is held; its error, if any, is kept.
    void start(std::function<void()> operation) {
        thread_ = std::thread([this, operation = std::move(operation)] {
            try {
                operation();
            } catch (...) {
                error_ = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return isHeld_ || ended_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits for the operation's end; its error, none when it succeeded.
    std::exception_ptr end() {
        release();
        if (thread_.joinable()) thread_.join();
        return error_;
    }
    ~HeldOperation() {
        if (thread_.joinable()) end();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool isHeld_ = false;
    bool released_ = false;
    bool ended_ = false;
    std::thread thread_;
    std::exception_ptr error_;
};

// A second computer on the same bucket, through a proxy of its own: the first write of `file`
// in each round through either proxy waits for the other's (WriteMeeting).
struct SecondComputer {
    SecondComputer(S3Proxy& first, std::uint16_t motoPort, std::string file)
        : first(first), proxy(motoPort), meeting(file), file(std::move(file)) {
        first.setRule(meeting.rule(0));
        proxy.setRule(meeting.rule(1));
    }
    // The writes of the file through both proxies.
    int writes() const { return putsEndingIn(file, {&first, &proxy}); }

    S3Proxy& first;
    S3Proxy proxy;
    WriteMeeting meeting;
    std::string file;
};

class LibraryOnMoto : public ::testing::Test {
protected:
    LibraryOnMoto()
        : moto(QuarloTest::MotoServer::shared()), bucketName(moto.newBucket()), proxy(moto.port()),
          direct(std::make_shared<Bucket>(
              BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
              UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", moto.port(), false})),
          bucket(std::make_shared<Bucket>(
              BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
              UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", proxy.port(), false})),
          cache(
              std::make_shared<LibraryCache>(dir / "site" / "library-videos.json", dir / "site" / "poster-thumbnails")),
          library(Destination(bucket, "videos"), fastOptions(), cache) {}

    // Another computer's client of the bucket, through `through`.
    std::shared_ptr<Bucket> bucketThrough(const S3Proxy& through) const {
        return std::make_shared<Bucket>(
            BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", through.port(), false});
    }

    std::unique_ptr<SecondComputer> secondComputer(std::string file) {
        return std::make_unique<SecondComputer>(proxy, moto.port(), std::move(file));
    }
    // The library of the second computer.
    Library libraryOf(const SecondComputer& computer) const {
        return Library(Destination(bucketThrough(computer.proxy), "videos"), fastOptions());
    }

    static UploadOptions fastOptions() {
        UploadOptions options;
        options.retryDelay = std::chrono::milliseconds(10);
        return options;
    }

    void put(const std::string& key, std::string_view content,
             const ObjectHeaders& headers = ObjectHeaders::forMediaFile("file.mp4")) {
        runBlocking([&]() -> Async<void> { co_await direct->putObject(key, RequestBody::fromText(content), headers); });
    }
    void putRecord(const std::string& folder, const VideoMetadata& metadata) {
        put("videos/" + folder + "/video.json", text(metadata.jsonData()), ObjectHeaders::noCacheJSON());
    }
    // A published folder: media in a rendition folder, playlists, a poster and, when given, its record.
    void putVideo(const std::string& folder, const std::optional<VideoMetadata>& metadata, bool complete = true) {
        const std::string prefix = "videos/" + folder + "/";
        put(prefix + "v_240/c_0.mp4", "chunk 0");
        put(prefix + "v_240/c_1.mp4", "chunk 1");
        put(prefix + "v_240.m3u8", "#EXTM3U\n#EXT-X-MAP:URI=\"v_240/c_0.mp4\"\n#EXTINF:4,\nv_240/c_1.mp4\n",
            ObjectHeaders::forMediaFile("v_240.m3u8"));
        put(prefix + "manifest.mpd", "<MPD/>", ObjectHeaders::forMediaFile("manifest.mpd"));
        if (metadata) putRecord(folder, *metadata);
        if (complete)
            put(prefix + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\nv_240.m3u8\n",
                ObjectHeaders::forMediaFile("master.m3u8"));
    }
    std::optional<std::string> get(const std::string& key) {
        auto data = runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await direct->getObject(key); });
        if (!data) return std::nullopt;
        return text(*data);
    }
    std::vector<std::string> keys(const std::string& prefix) {
        return runBlocking([&]() -> Async<std::vector<std::string>> { co_return co_await direct->listKeys(prefix); });
    }
    // The stored "content-type" and "cache-control" of an object.
    std::pair<std::string, std::string> storedHeaders(const std::string& key) {
        auto response = runBlocking(
            [&]() -> Async<UrlResponse> { co_return co_await direct->send({.method = "HEAD", .key = key}); });
        return {response.header("Content-Type").value_or(""), response.header("Cache-Control").value_or("")};
    }
    LibraryVideo readVideo(const std::string& folder) {
        return runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.readVideo(folder); });
    }
    std::vector<LibraryVideo> read(std::vector<LibraryReadProgress>* progress = nullptr) {
        return runBlocking([&]() -> Async<std::vector<LibraryVideo>> {
            co_return co_await library.read([progress](const LibraryReadProgress& p) {
                if (progress) progress->push_back(p);
            });
        });
    }
    // Moves `from` to `to` through `mover`, as read there, its details kept.
    static VideoMove moveVideo(const Library& mover, const std::string& from, const std::string& to) {
        return runBlocking([&]() -> Async<VideoMove> {
            const LibraryVideo opened = co_await mover.readVideo(from);
            co_return co_await mover.move(opened, to, opened.metadata()->details);
        });
    }
    // The requests the proxy saw since `from`.
    std::vector<RecordedRequest> requestsSince(std::size_t from) {
        auto all = proxy.requests();
        return std::vector<RecordedRequest>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                            all.end());
    }

    QuarloTest::MotoServer& moto;
    std::string bucketName;
    S3Proxy proxy;
    QuarloTest::TempDir dir;
    std::shared_ptr<Bucket> direct; // to moto itself, for setting up and looking
    std::shared_ptr<Bucket> bucket; // through the proxy, for the library
    std::shared_ptr<LibraryCache> cache;
    Library library;
};

// The QuarloError that `f` throws, or a failed expectation.
template <class F>
std::optional<QuarloError> quarloErrorOf(F f) {
    return QuarloTest::thrownQuarloError(std::move(f));
}

} // namespace LibraryTest
