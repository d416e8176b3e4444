// A web server on 127.0.0.1 that serves the objects of a bucket to programs that cannot sign
// requests (ffprobe, ffmpeg): GET and HEAD of "/" + key are answered whole or by byte range,
// streamed from the bucket in signed range requests of a few MiB, so that objects of any size
// (a chunk file of hundreds of MB) pass; a missing object answers 404.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {
class Bucket;
}

namespace QuarloTest {

class SigningProxy {
public:
    explicit SigningProxy(std::shared_ptr<QuarloCore::Bucket> bucket);
    ~SigningProxy();
    SigningProxy(const SigningProxy&) = delete;
    SigningProxy& operator=(const SigningProxy&) = delete;

    // "http://127.0.0.1:PORT/" + key.
    std::string url(std::string_view key) const;
    // The keys of the requests it was sent, in the order they came in.
    std::vector<std::string> requestedKeys() const;
    // Runs before each request is served, on the server's thread of that request; it may wait,
    // holding that one request back.
    void setGate(std::function<void(const std::string& key)> gate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloTest
