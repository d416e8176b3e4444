// The body of a bucket request: bytes in memory, or a byte range of a file streamed in chunks
// under an optional rate limit.
#pragma once

#include "foundation/rate_limiter.h"
#include "foundation/request_transport.h"
#include "platform/coroutine.h"
#include "platform/crypto.h"
#include "platform/url_session.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace QuarloCore {

// A local file that cannot be read as planned (the platform's corrupt-file read error).
class FileReadError : public std::exception {
public:
    static constexpr const char* domain = "NSCocoaErrorDomain";
    static constexpr int corruptFileCode = 259;

    FileReadError(std::filesystem::path path, std::string failureReason);

    const std::filesystem::path& path() const { return path_; }
    const std::string& failureReason() const { return failureReason_; }
    int code() const { return corruptFileCode; }
    const char* what() const noexcept override { return text_.c_str(); }
    std::string description() const { return text_; }

private:
    std::filesystem::path path_;
    std::string failureReason_;
    std::string text_;
};

struct RequestBody {
    struct FileRange {
        std::filesystem::path file;
        std::uint64_t lower = 0; // first byte
        std::uint64_t upper = 0; // one past the last byte
        bool operator==(const FileRange&) const = default;
    };
    using Content = std::variant<Bytes, FileRange>;

    // The largest chunk read from a file at once.
    static constexpr std::uint64_t pieceSize = 262'144;
    // The longest file range that md5Digest keeps in memory for send: one piece, what a
    // streamed send holds at a time anyway. A longer range (an upload's part) is read again by
    // send, from the page cache: keeping whole parts in memory costs more processor time in
    // page faults than that second read, besides the memory (bench/upload_bench.cpp).
    static constexpr std::uint64_t maxHeldBytes = pieceSize;

    Content content;
    std::shared_ptr<RateLimiter> limiter;
    // Each chunk's byte count, after the limiter let it pass and before it is written.
    std::function<void(std::uint64_t)> onSend;
    // The connection facts of a finished request.
    std::function<void(const RequestTransport&)> onTransport;

    explicit RequestBody(Bytes data) : content(std::move(data)) {}
    // The bytes [lower, upper) of a file; throws std::invalid_argument when upper < lower.
    RequestBody(std::filesystem::path file, std::uint64_t lower, std::uint64_t upper,
                std::shared_ptr<RateLimiter> limiter = nullptr, std::function<void(std::uint64_t)> onSend = {});

    static RequestBody fromText(std::string_view text) { return RequestBody(Bytes(text.begin(), text.end())); }

    // Known without touching the file.
    std::uint64_t length() const;

    // The MD5 of the bytes the body sends; a file is read in chunks (an empty range still
    // opens the file). A range of at most maxHeldBytes is kept as it was read, and this body's
    // sends write those bytes without reading the file again; a longer one is read again by
    // each send. Throws what forEachFileChunk throws.
    Async<Md5Digest> md5Digest();

    // Hands the bytes of the range to `chunk` in order, at most pieceSize at a time. Throws
    // std::filesystem::filesystem_error when the file cannot be opened or positioned,
    // FileReadError when it is shorter than the range, CancellationError when cancelled.
    static Async<void> forEachFileChunk(const FileRange& range,
                                        std::function<void(std::span<const std::uint8_t>)> chunk);

    // Sends `request` (method, address and headers set, "content-length" included) with this
    // body. Memory bodies and empty ranges go whole; other ranges are streamed chunk by chunk,
    // each after the limiter and onSend. An answer that arrives while the body is still being
    // written decides. Every call reads the range again from its first byte, unless md5Digest
    // kept its bytes.
    Async<UrlResponse> send(UrlRequest request, UrlSession& session) const;

    // Whether md5Digest kept the range's bytes for the sends.
    bool holdsRange() const { return held_ != nullptr; }

private:
    std::shared_ptr<const std::uint8_t[]> held_;
};

} // namespace QuarloCore
