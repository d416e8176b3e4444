// A web server on 127.0.0.1 that serves the objects of a bucket to programs that cannot sign
// requests (ffprobe, ffmpeg): GET and HEAD of "/" + key are read from the bucket with signed
// requests and answered whole or by byte range; a missing object answers 404.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloTest
