// One HTTP exchange of a session: the plan of a request, the connection it gets from the pool
// (opened and secured when new), the request written while the answer is read into a sink,
// under an inactivity time-out, and the facts of the connection.
#pragma once

#include "platform/connection_pool.h"
#include "platform/file_descriptor.h"
#include "platform/url_session.h"
#include "platform/url_target.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace QuarloCore {

// The pool of a session and where its TLS context comes from.
struct UrlSession::Impl {
    explicit Impl(const UrlSessionOptions& options);

    const std::optional<std::filesystem::path> caFile; // none: the system's authorities
    const std::size_t limit;                           // connections per host
    Http::ConnectionPool pool;
    std::map<std::string, std::string> connectTo; // "host:port" -> "address:port"
};

namespace Http {

using Clock = ContinuousClock;

// The TLS client context that trusts `caFile` (none: the system's certificate authorities),
// made when first asked for and shared by every session of the process from then on: reading
// a bundle of authorities takes tens of milliseconds, and a session is opened for each bucket
// operation. A CA file has a context of its own for each content it had when asked for (a
// rewritten file gets a new one). Throws UrlError cannotOpenFile when the authorities cannot
// be loaded; a later call tries again.
std::shared_ptr<ssl::context> tlsContext(const std::optional<std::filesystem::path>& caFile);

struct Answer {
    int status = 0;
    HttpHeaders headers;
    std::int64_t contentLength = -1;
    bool keepAlive = false;
};

// Where the answer body goes.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void begin(const Answer&) {}
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};

// The answer body in memory, up to a limit: a longer body fails with dataLengthExceedsMaximum.
class MemorySink final : public BodySink {
public:
    explicit MemorySink(std::uint64_t limit) : limit_(limit) {}
    void begin(const Answer& answer) override;
    void write(const std::uint8_t* data, std::size_t size) override;
    Bytes bytes;

private:
    std::uint64_t limit_;
};

// The answer body streamed into a file, created or truncated when the sink is made.
class FileSink final : public BodySink {
public:
    // Throws UrlError cannotCreateFile.
    FileSink(const std::filesystem::path& path, std::function<void(std::uint64_t, std::int64_t)> onProgress);
    void begin(const Answer& answer) override { expected_ = answer.contentLength; }
    // Throws UrlError cannotWriteToFile.
    void write(const std::uint8_t* data, std::size_t size) override;
    // Throws UrlError cannotWriteToFile.
    void close();
    std::uint64_t written() const { return written_; }

private:
    std::filesystem::path path_;
    std::function<void(std::uint64_t, std::int64_t)> onProgress_;
    FileDescriptor file_;
    std::uint64_t written_ = 0;
    std::int64_t expected_ = -1;
};

// What one request sends.
struct Plan {
    Target target;
    std::string head;
    bool headRequest = false;
    bool hasBody = false;
    std::uint64_t contentLength = 0;
    const Bytes* memory = nullptr;
    BodyProducer producer;
    Clock::duration timeout{};
};

// The plan of a request with a body of `length` bytes (streamed: written by plan.producer), with
// the time-out that the request and the session's options give it. Throws UrlError for an address it cannot send,
// std::invalid_argument for a malformed method or header field.
Plan makePlan(const UrlRequest& request, bool streamed, std::uint64_t length, const UrlSessionOptions& options);

// Sends the request and reads the answer into `sink`, filling `facts`. A kept-alive connection
// that the server closed before answering anything is dropped and the request goes again.
// Transport failures throw UrlError with the facts of the connection.
Async<Answer> perform(std::shared_ptr<UrlSession> keepAlive, UrlSession::Impl& impl, const Plan& plan, BodySink& sink,
                      ConnectionFacts& facts);

} // namespace Http
} // namespace QuarloCore
