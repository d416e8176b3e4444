// The HTTP client: ephemeral sessions with their own connection pool and a limit per host,
// request bodies from memory or written chunk by chunk while the answer is read, downloads to a
// file, and the connection facts of each finished request.
#pragma once

#include "platform/coroutine.h"
#include "platform/url_error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuarloCore {

// Header fields in order; names are compared case-insensitively.
struct HttpHeaders {
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name.
    std::optional<std::string> get(std::string_view name) const;
    // Replaces every field of that name with one field (in the place of the first).
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    // Removes every field of that name.
    void remove(std::string_view name);

    bool operator==(const HttpHeaders&) const = default;
};

struct UrlRequest {
    std::string method = "GET";
    // An absolute http:// or https:// address, already percent-encoded; sent as it is.
    std::string url;
    HttpHeaders headers;
    Bytes body;
    // How long the request may go without a byte sent or received; none: the session's
    // requestTimeout. Either is bounded by the session's noByteTimeout unless answerTakesLong.
    std::optional<std::chrono::milliseconds> timeout;
    // The server works long on the request before it answers (it assembles or copies a large
    // object), so that only the request's own timeout holds. Only for a request that follows
    // others to the same server, which would have named a server that does not answer.
    bool answerTakesLong = false;
    // An answer read into memory (send) with a longer body fails with dataLengthExceedsMaximum;
    // downloads to a file are not bound.
    std::uint64_t maxResponseBytes = defaultMaxResponseBytes;
    // How many redirections are followed as the platform's HTTP clients follow them (301, 302,
    // 303, 307 and 308 with a Location; platform/url_redirect.h): each hop with the request's
    // time-out and limits, never from https to http (appTransportSecurityRequiresSecureConnection),
    // without "Authorization" once the origin changes; one hop more fails with
    // httpTooManyRedirects. 0: a redirection is answered as it is. Streamed sends follow none.
    int maxRedirects = 0;

    // Far above any answer of the storage or the Cloudflare API.
    static constexpr std::uint64_t defaultMaxResponseBytes = 64 * 1024 * 1024;
    // The hops that plain GETs of outside addresses (downloads, media files) follow.
    static constexpr int outsideRedirects = 16;
};

struct UrlResponse {
    int status = 0;
    HttpHeaders headers;
    Bytes body;
    ConnectionFacts facts;

    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
    std::string text() const { return std::string(body.begin(), body.end()); }
};

struct UrlDownload {
    int status = 0;
    HttpHeaders headers;
    std::uint64_t bytesWritten = 0;
    std::int64_t expectedLength = -1; // Content-Length, -1 when none
    // The Content-Disposition file name, else the last segment of the path of the address
    // that answered (after any redirection).
    std::optional<std::string> suggestedFileName;
    ConnectionFacts facts;
};

// The writing end of a streamed request body, given to its producer.
class BodyWriter {
public:
    virtual ~BodyWriter() = default;
    // Resumes when the connection has accepted every byte. Throws BodyReaderClosed when the
    // connection no longer takes the body (the server closed it or answered), and
    // CancellationError when cancelled.
    virtual Async<void> write(std::span<const std::uint8_t> bytes) = 0;
};

class BodyReaderClosed : public std::exception {
public:
    const char* what() const noexcept override { return "The reader of the request body went away."; }
};

// Writes the whole body through the writer, then returns.
using BodyProducer = std::function<Async<void>(BodyWriter&)>;

struct UrlSessionOptions {
    std::size_t maxConnectionsPerHost = 6; // 1 to 32
    std::chrono::milliseconds requestTimeout{60000};
    // A request that sends and receives no byte for this long is given up with timedOut, whatever
    // longer time-out it asks for, so that a server that accepts and never answers is named in
    // seconds. A body still leaving this computer (the bytes queued on the connection going out)
    // counts as progress: an upload whose bytes keep flowing is not cut.
    std::chrono::milliseconds noByteTimeout = defaultNoByteTimeout;

    static constexpr std::chrono::milliseconds defaultNoByteTimeout{10000};
    // None: the system's certificate authorities.
    std::optional<std::filesystem::path> caFile;
    // Where to open connections for an address's "host:port" instead, as "address:port" (IPv6
    // in brackets); the Host header and the certificate checks keep the address's host.
    std::map<std::string, std::string> connectTo;
};

// An ephemeral session: its own connection pool, no cache, no cookies, no redirects followed
// unless a request asks for them (UrlRequest::maxRedirects), no decompression. Answers of every HTTP status are
// returned; transport failures throw UrlError (with the facts of the connection when the request went out),
// cancellation CancellationError.
class UrlSession : public std::enable_shared_from_this<UrlSession> {
public:
    // Reads no file: the TLS context with its certificate authorities is the process's, made
    // for the first secure connection that needs it. A request over TLS throws UrlError
    // cannotOpenFile when the authorities cannot be loaded.
    static std::shared_ptr<UrlSession> make(UrlSessionOptions options = {});
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    const UrlSessionOptions& options() const { return options_; }

    // Sends request.body.
    Async<UrlResponse> send(UrlRequest request);
    // Sends a body of contentLength bytes that `producer` writes while the answer is read, both
    // on the request's strand; request.body is not used. An answer that arrives first decides
    // (the producer is then cancelled and its error dropped); a producer failure before any
    // answer fails the send with that error; a producer that writes other than contentLength
    // bytes fails it with requestBodyStreamExhausted.
    Async<UrlResponse> send(UrlRequest request, std::uint64_t contentLength, BodyProducer producer);
    // Streams the answer body into `file`, which is created (or truncated) before the request
    // goes out (the bodies of redirections that are followed are not written), calling onProgress on a core thread
    // after each write with the bytes written so far and the Content-Length (-1 when none). A failed download leaves
    // what was written.
    Async<UrlDownload> download(UrlRequest request, std::filesystem::path file,
                                std::function<void(std::uint64_t written, std::int64_t expected)> onProgress = {});

    // Closes the idle connections; later requests open new ones.
    void invalidate();
    // Open connections to all hosts, idle or busy.
    std::size_t openConnectionCount() const;

    struct Impl; // the pool and the TLS settings (platform/http_exchange.h)

private:
    explicit UrlSession(UrlSessionOptions options);

    UrlSessionOptions options_;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloCore
