#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace QuarloTest {

class ChildProcess;

// moto's S3 server on 127.0.0.1, one per test program, started on first use and stopped at
// exit. After set-up it checks signatures (a wrong secret is refused with
// SignatureDoesNotMatch) and conditional writes (412), and only the access key below works.
// Sign with service "s3" and path-style addresses (endpoint/bucket/key); moto accepts any
// region in the credential scope ("auto" included) and does not compare the body with
// x-amz-content-sha256.
class MotoServer {
public:
    // The running server; throws std::runtime_error with the reason when it cannot start
    // (and again, at once, on every later call).
    static MotoServer& shared();

    const std::string& scheme() const { return scheme_; } // "http"
    const std::string& host() const { return host_; }     // "127.0.0.1"
    std::uint16_t port() const { return port_; }
    const std::string& endpoint() const { return endpoint_; } // "http://127.0.0.1:PORT"
    const std::string& accessKeyID() const { return accessKeyID_; }
    const std::string& secretAccessKey() const { return secretAccessKey_; }
    const std::string& region() const { return region_; }

    // A new empty bucket, "test-<n>-<random>"; throws std::runtime_error when moto refuses.
    std::string newBucket();

    ~MotoServer();
    MotoServer(const MotoServer&) = delete;
    MotoServer& operator=(const MotoServer&) = delete;

private:
    MotoServer();

    std::unique_ptr<ChildProcess> launcher_;
    std::mutex mutex_;
    unsigned bucketCount_ = 0;
    std::string scheme_, host_, endpoint_, accessKeyID_, secretAccessKey_, region_;
    std::uint16_t port_ = 0;
};

} // namespace QuarloTest
