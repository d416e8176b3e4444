#include "platform/http_exchange.h"

#include "platform/buffer_pool.h"

#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace QuarloCore {

namespace {

namespace http = boost::beast::http;
using namespace Http;
using Code = UrlError::Code;
using Impl = UrlSession::Impl;

constexpr std::size_t readPieceSize = 64 * 1024;
constexpr std::uint32_t headerLimit = 256 * 1024;

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter); }

std::string osMessage(int error) { return std::system_category().message(error); }

[[noreturn]] void refuseLength(std::uint64_t limit) {
    throw UrlError(Code::dataLengthExceedsMaximum,
                   "The answer is longer than the " + std::to_string(limit) + " bytes it may have.");
}

// ---------------------------------------------------------------------------------------
// One attempt of a request: its inactivity deadline and what a time-out or cancellation closes.

struct Transfer {
    explicit Transfer(Clock::duration timeout) : timeout(timeout) {}

    Clock::duration timeout;
    Clock::time_point lastActivity = Clock::now();
    Connection* connection = nullptr;
    tcp::resolver* resolver = nullptr;
    bool timedOut = false;
    bool finished = false;
    bool answerStarted = false;
    // What the server had not acknowledged of the bytes written, when last looked at.
    std::size_t unacknowledged = 0;

    void touch() { lastActivity = Clock::now(); }
    // After a write: the kernel may hold megabytes of it that a slow link is still carrying.
    void wrote() {
        touch();
        if (connection) unacknowledged = connection->unacknowledgedBytes();
    }
    // Whether bytes written earlier have reached the server since the last look.
    bool bodyMoved() {
        if (!connection) return false;
        const std::size_t now = connection->unacknowledgedBytes();
        const bool moved = now < unacknowledged;
        unacknowledged = now;
        return moved;
    }
    void abort() {
        if (resolver) resolver->cancel();
        if (connection) connection->reset();
    }
};

[[noreturn]] void fail(const Transfer& transfer, const error_code& error, Code code) {
    if (transfer.timedOut) throw UrlError(Code::timedOut, "The request timed out.");
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) throw CancellationError();
    throw UrlError(code, error.message());
}

// Closes the connection when the transfer makes no progress for its time-out, or when the
// caller is cancelled (so that every pending operation ends at once).
Async<void> watch(Transfer& transfer) {
    co_await asio::this_coro::throw_if_cancelled(false);
    auto executor = co_await asio::this_coro::executor;
    ContinuousTimer timer(executor);
    for (;;) {
        bool cancelled = co_await isCancelled();
        if (cancelled) break;
        auto deadline = transfer.lastActivity + transfer.timeout;
        if (Clock::now() >= deadline && transfer.bodyMoved()) {
            transfer.touch();
            continue;
        }
        if (Clock::now() >= deadline) {
            transfer.timedOut = true;
            break;
        }
        timer.expires_at(deadline);
        auto [error] = co_await timer.async_wait(asTuple);
        if (error) break;
    }
    if (!transfer.finished) transfer.abort();
}

Async<error_code> writeAll(Connection& connection, Transfer& transfer, asio::const_buffer bytes) {
    while (bytes.size() > 0) {
        co_await checkCancellation();
        auto [error, count] = co_await connection.writeSome(bytes);
        bytes += count;
        if (count > 0) transfer.wrote();
        if (error) co_return error;
    }
    co_return error_code{};
}

// ---------------------------------------------------------------------------------------
// Connecting.

// Opens `connection`, which the lease owns, so that the watch can close it at any point.
Async<void> connect(Impl& impl, const Target& target, Transfer& transfer, ConnectionFacts& facts,
                    std::unique_ptr<Connection>& connection) {
    const auto started = Clock::now();
    asio::any_io_executor io = corePool().get_executor();
    const ConnectPoint point = connectPoint(target, impl.connectTo);
    std::vector<tcp::endpoint> endpoints;
    if (point.hostIsAddress) {
        endpoints.emplace_back(asio::ip::make_address(point.host), point.port);
    } else {
        co_await checkCancellation();
        tcp::resolver resolver(io);
        transfer.resolver = &resolver;
        auto [error, results] = co_await resolver.async_resolve(point.host, std::to_string(point.port),
                                                                tcp::resolver::numeric_service, asTuple);
        transfer.resolver = nullptr;
        if (error == asio::error::host_not_found || error == asio::error::no_data)
            fail(transfer, error, Code::cannotFindHost);
        if (error) fail(transfer, error, Code::dnsLookupFailed);
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
        transfer.touch();
    }

    connection = std::make_unique<Connection>(io);
    transfer.connection = connection.get();
    error_code error = asio::error::host_not_found;
    for (const auto& endpoint : endpoints) {
        co_await checkCancellation();
        if (transfer.timedOut) break;
        error_code ignored;
        connection->socket.close(ignored);
        auto [connectError] = co_await connection->socket.async_connect(endpoint, asTuple);
        error = connectError;
        if (!error || error == asio::error::operation_aborted || error == asio::error::bad_descriptor) break;
    }
    if (error) fail(transfer, error, error == asio::error::timed_out ? Code::timedOut : Code::cannotConnectToHost);
    transfer.touch();
    error_code ignored;
    connection->socket.set_option(tcp::no_delay(true), ignored);
    auto remote = connection->socket.remote_endpoint(ignored);
    connection->remoteAddress = remote.address().to_string();
    connection->remotePort = remote.port();
    facts.protocolName = "http/1.1";
    facts.remoteAddress = connection->remoteAddress;
    facts.remotePort = connection->remotePort;

    if (target.secure) {
        const auto handshakeStarted = Clock::now();
        const auto context = tlsContext(impl.caFile);
        connection->tls.emplace(connection->socket, *context);
        SSL* session = connection->tls->native_handle();
        if (target.hostIsAddress) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), target.host.c_str());
        } else {
            SSL_set_tlsext_host_name(session, target.host.c_str());
            SSL_set1_host(session, target.host.c_str());
        }
        co_await checkCancellation();
        auto [handshakeError] = co_await connection->tls->async_handshake(ssl::stream_base::client, asTuple);
        if (handshakeError) {
            if (transfer.timedOut) fail(transfer, handshakeError, Code::timedOut);
            long verification = SSL_get_verify_result(session);
            if (verification != X509_V_OK) {
                bool badDate =
                    verification == X509_V_ERR_CERT_HAS_EXPIRED || verification == X509_V_ERR_CERT_NOT_YET_VALID;
                throw UrlError(badDate ? Code::serverCertificateHasBadDate : Code::serverCertificateUntrusted,
                               X509_verify_cert_error_string(verification));
            }
            fail(transfer, handshakeError, Code::secureConnectionFailed);
        }
        transfer.touch();
        facts.secureConnectionDuration = Clock::now() - handshakeStarted;
    }
    facts.connectDuration = Clock::now() - started;
}

// What an answer is read into: the bytes read and not parsed yet (a whole header at most, and a
// read beyond it) and the piece of the body handed to the sink. Kept for the next answers: the
// allocator maps and unmaps blocks of this size each time one is made and freed, and the pages
// of the reads are touched again only as far as an answer goes.
constexpr std::size_t inputCapacity = headerLimit + 2 * readPieceSize;

BufferPool& answerBuffers() {
    static auto* pool = new BufferPool(inputCapacity + readPieceSize, 16); // never destroyed, as requests may end late
    return *pool;
}

Async<Answer> readAnswer(Connection& connection, Transfer& transfer, ConnectionFacts& facts, BodySink& sink,
                         bool headRequest) {
    co_await asio::this_coro::throw_if_cancelled(false);
    const BufferPool::Buffer buffers = answerBuffers().take();
    boost::beast::flat_static_buffer_base input(buffers.data(), inputCapacity);
    const std::span<std::uint8_t> piece = buffers.span().subspan(inputCapacity);
    for (;;) { // once per answer: interim (1xx) answers are skipped
        http::response_parser<http::buffer_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(boost::none);
        if (headRequest) parser.skip(true);
        bool interim = false;
        bool needMore = false;
        Answer answer;
        while (!parser.is_done()) {
            if (input.size() == 0 || needMore) {
                needMore = false;
                co_await checkCancellation();
                auto [readError, count] = co_await connection.readSome(input.prepare(readPieceSize));
                input.commit(count);
                if (count > 0) {
                    transfer.touch();
                    transfer.answerStarted = true;
                }
                if (readError == asio::error::eof || readError == ssl::error::stream_truncated) {
                    if (!parser.got_some() && input.size() == 0)
                        throw UrlError(Code::networkConnectionLost,
                                       "The server closed the connection without answering.");
                    error_code endError;
                    if (input.size() == 0 && parser.got_some())
                        parser.put_eof(endError);
                    else
                        endError = http::error::partial_message;
                    if (endError)
                        throw UrlError(Code::networkConnectionLost,
                                       "The connection closed in the middle of the answer.");
                    continue;
                }
                if (readError) fail(transfer, readError, Code::networkConnectionLost);
                continue;
            }
            const bool inHeader = !parser.is_header_done();
            if (!inHeader) {
                parser.get().body().data = piece.data();
                parser.get().body().size = piece.size();
            }
            error_code error;
            std::size_t used = parser.put(input.data(), error);
            input.consume(used);
            if (inHeader) {
                facts.responseHeaderBytesReceived += static_cast<std::int64_t>(used);
                if (parser.is_header_done()) {
                    answer.status = parser.get().result_int();
                    // The status line's three digits may read "000" to "099", which no HTTP
                    // answer has: such a server speaks something else.
                    if (answer.status < 100)
                        throw UrlError(Code::badServerResponse, "The server answered with the status " +
                                                                    std::to_string(answer.status) +
                                                                    ", which is not an HTTP status.");
                    interim = answer.status >= 100 && answer.status < 200 && answer.status != 101;
                    for (const auto& field : parser.get())
                        answer.headers.add(std::string(field.name_string()), std::string(field.value()));
                    if (auto length = parser.content_length())
                        answer.contentLength = static_cast<std::int64_t>(*length);
                    if (!interim) sink.begin(answer);
                }
            } else if (std::size_t count = piece.size() - parser.get().body().size; count > 0) {
                sink.write(piece.data(), count);
                facts.responseBodyBytesReceived += static_cast<std::int64_t>(count);
            }
            if (error == http::error::need_more)
                needMore = true;
            else if (error && error != http::error::need_buffer)
                throw UrlError(Code::badServerResponse, error.message());
        }
        if (interim) continue;
        answer.keepAlive = parser.keep_alive() && input.size() == 0;
        co_return answer;
    }
}

// ---------------------------------------------------------------------------------------
// Writing the body.

class ConnectionBodyWriter final : public BodyWriter {
public:
    ConnectionBodyWriter(Connection& connection, Transfer& transfer, ConnectionFacts& facts, std::uint64_t length)
        : connection_(connection), transfer_(transfer), facts_(facts), length_(length) {}

    Async<void> write(std::span<const std::uint8_t> bytes) override {
        co_await checkCancellation();
        if (readerClosed_) throw BodyReaderClosed();
        if (bytes.size() > length_ - written_)
            throw UrlError(Code::requestBodyStreamExhausted,
                           "The body is longer than its announced " + std::to_string(length_) + " bytes.");
        std::size_t before = 0;
        error_code error;
        while (before < bytes.size() && !error) {
            co_await checkCancellation();
            auto [writeError, count] =
                co_await connection_.writeSome(asio::buffer(bytes.subspan(before).data(), bytes.size() - before));
            before += count;
            written_ += count;
            facts_.requestBodyBytesSent = static_cast<std::int64_t>(written_);
            if (count > 0) transfer_.wrote();
            error = writeError;
        }
        if (!error) co_return;
        bool cancelled = co_await isCancelled();
        if (cancelled) throw CancellationError();
        readerClosed_ = true;
        throw BodyReaderClosed();
    }

    std::uint64_t written() const { return written_; }
    std::uint64_t length() const { return length_; }
    bool readerClosed() const { return readerClosed_; }

private:
    Connection& connection_;
    Transfer& transfer_;
    ConnectionFacts& facts_; // the bytes sent so far, kept when the request fails
    std::uint64_t length_;
    std::uint64_t written_ = 0;
    bool readerClosed_ = false;
};

Async<void> produce(const Plan& plan, ConnectionBodyWriter& writer) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (plan.memory)
        co_await writer.write(*plan.memory);
    else
        co_await plan.producer(writer);
    if (!writer.readerClosed() && writer.written() != writer.length())
        throw UrlError(Code::requestBodyStreamExhausted, "The body ended after " + std::to_string(writer.written()) +
                                                             " of its " + std::to_string(writer.length()) + " bytes.");
}

bool isReaderClosed(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BodyReaderClosed&) {
        return true;
    } catch (...) {
        return false;
    }
}

Async<Answer> exchange(Impl& impl, const Plan& plan, Lease& lease, Transfer& transfer, ConnectionFacts& facts,
                       BodySink& sink) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (lease.connection)
        facts.isReusedConnection = true;
    else
        co_await connect(impl, plan.target, transfer, facts, lease.connection);
    Connection& connection = *lease.connection;
    transfer.connection = &connection;
    facts.protocolName = "http/1.1";
    facts.remoteAddress = connection.remoteAddress;
    facts.remotePort = connection.remotePort;

    error_code error = co_await writeAll(connection, transfer, asio::buffer(plan.head));
    if (error) fail(transfer, error, Code::networkConnectionLost);
    facts.requestHeaderBytesSent = static_cast<std::int64_t>(plan.head.size());

    Answer answer;
    bool bodySent = true;
    if (!plan.hasBody) {
        answer = co_await readAnswer(connection, transfer, facts, sink, plan.headRequest);
    } else {
        // The answer is read while the body is written, both on this strand.
        ConnectionBodyWriter writer(connection, transfer, facts, plan.contentLength);
        auto executor = co_await asio::this_coro::executor;
        // The answer ends the exchange, and so does a body failure; a body that was written, or
        // whose reader went away, leaves the decision to the answer.
        std::function<bool(std::size_t, const std::exception_ptr&)> decides = [](std::size_t index,
                                                                                 const std::exception_ptr& error) {
            return index == 0 || (error && !isReaderClosed(error));
        };
        auto reading = readAnswer(connection, transfer, facts, sink, plan.headRequest);
        auto producing = produce(plan, writer);
        auto both = co_await runPair<Answer, void>(executor, std::move(reading), std::move(producing), decides);
        std::exception_ptr readError = both.first.error;
        std::exception_ptr writeError = both.second.error;
        Answer received;
        if (!readError) received = std::move(*both.first.value);
        if (readError) {
            if (writeError && !isCancellation(writeError) && !isReaderClosed(writeError))
                std::rethrow_exception(writeError);
            std::rethrow_exception(readError);
        }
        answer = std::move(received);
        bodySent = !writeError && writer.written() == plan.contentLength;
    }
    if (!bodySent) connection.reset(); // the rest of the body is not wanted
    lease.reusable = answer.keepAlive && bodySent;
    transfer.finished = true;
    co_return answer;
}

// Runs the exchange under the transfer's watch.
Async<Answer> guarded(Transfer& transfer, Async<Answer> work) {
    auto executor = co_await asio::this_coro::executor;
    std::function<bool(std::size_t, const std::exception_ptr&)> either = [](std::size_t, const std::exception_ptr&) {
        return true;
    };
    auto watching = watch(transfer);
    auto both = co_await runPair<Answer, void>(executor, std::move(work), std::move(watching), either);
    if (!both.first.error) co_return std::move(*both.first.value);
    bool cancelled = co_await isCancelled();
    if (cancelled) throw CancellationError();
    if (transfer.timedOut) throw UrlError(Code::timedOut, "The request timed out.");
    std::rethrow_exception(both.first.error);
}

bool isConnectionLost(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UrlError& e) {
        return e.code() == Code::networkConnectionLost;
    } catch (...) {
        return false;
    }
}

// Rethrows `failure`; a transport error takes what is known of its connection with it.
[[noreturn]] void rethrowWithFacts(const std::exception_ptr& failure, const ConnectionFacts& facts) {
    try {
        std::rethrow_exception(failure);
    } catch (UrlError& error) {
        if (!error.facts()) error.setFacts(facts);
        throw;
    }
}

} // namespace

UrlSession::Impl::Impl(const UrlSessionOptions& options)
    : caFile(options.caFile), limit(std::clamp<std::size_t>(options.maxConnectionsPerHost, 1, 32)), pool(limit),
      connectTo(options.connectTo) {}

namespace {

std::shared_ptr<ssl::context> makeTlsContext(const std::optional<std::filesystem::path>& caFile) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    error_code error;
    if (caFile)
        context->load_verify_file(caFile->string(), error);
    else
        context->set_default_verify_paths(error);
    if (error) throw UrlError(Code::cannotOpenFile, "The certificate authorities cannot be loaded: " + error.message());
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

// What tells one content of a CA file from another without reading it: its path and the
// identity, size and modification time of the file there. Empty for the system's authorities.
std::string contextKey(const std::optional<std::filesystem::path>& caFile) {
    if (!caFile) return {};
    std::string key = caFile->string();
    struct stat status {};
    if (::stat(caFile->c_str(), &status) == 0) {
        for (const auto part : {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
                                static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                                static_cast<long long>(status.st_mtim.tv_nsec)})
            key += '\0' + std::to_string(part);
    }
    return key;
}

struct TlsContexts {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ssl::context>> byKey;
};

TlsContexts& tlsContexts() {
    static auto* contexts = new TlsContexts; // never destroyed: a late connection may still ask
    return *contexts;
}

} // namespace

namespace Http {

std::shared_ptr<ssl::context> tlsContext(const std::optional<std::filesystem::path>& caFile) {
    const std::string key = contextKey(caFile);
    TlsContexts& contexts = tlsContexts();
    // Held while a context is made, so that sessions that start together read the bundle once.
    std::lock_guard lock(contexts.mutex);
    auto& context = contexts.byKey[key];
    if (!context) {
        try {
            context = makeTlsContext(caFile);
        } catch (...) {
            contexts.byKey.erase(key);
            throw;
        }
    }
    return context;
}

void MemorySink::begin(const Answer& answer) {
    if (answer.contentLength > 0 && static_cast<std::uint64_t>(answer.contentLength) > limit_) refuseLength(limit_);
}

void MemorySink::write(const std::uint8_t* data, std::size_t size) {
    if (size > limit_ - bytes.size()) refuseLength(limit_);
    bytes.insert(bytes.end(), data, data + size);
}

FileSink::FileSink(const std::filesystem::path& path, std::function<void(std::uint64_t, std::int64_t)> onProgress)
    : path_(path), onProgress_(std::move(onProgress)),
      file_(FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (!file_) throw UrlError(Code::cannotCreateFile, path_.string() + ": " + osMessage(errno));
}

void FileSink::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t count = ::write(file_.get(), data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw UrlError(Code::cannotWriteToFile, path_.string() + ": " + osMessage(errno));
        data += count;
        size -= static_cast<std::size_t>(count);
        written_ += static_cast<std::uint64_t>(count);
    }
    if (onProgress_) onProgress_(written_, expected_);
}

void FileSink::close() {
    if (const int error = file_.close(); error != 0)
        throw UrlError(Code::cannotWriteToFile, path_.string() + ": " + osMessage(error));
}

Async<Answer> perform([[maybe_unused]] std::shared_ptr<UrlSession> keepAlive, Impl& impl, const Plan& plan,
                      BodySink& sink, ConnectionFacts& facts) {
    co_await asio::this_coro::throw_if_cancelled(false);
    const auto started = Clock::now();
    for (std::size_t attempt = 1;; ++attempt) {
        Lease lease(impl.pool, plan.target.poolKey);
        co_await impl.pool.acquire(lease);
        facts = ConnectionFacts{};
        Transfer transfer(plan.timeout);
        std::exception_ptr failure;
        Answer answer;
        try {
            answer = co_await guarded(transfer, exchange(impl, plan, lease, transfer, facts, sink));
        } catch (...) {
            failure = std::current_exception();
        }
        facts.totalDuration = Clock::now() - started;
        if (!failure) co_return answer;
        if (lease.connection) lease.connection->reset();
        bool again =
            attempt <= impl.limit && facts.isReusedConnection && !transfer.answerStarted && isConnectionLost(failure);
        if (!again) rethrowWithFacts(failure, facts);
    }
}

namespace {

std::string requestHead(const UrlRequest& request, const Target& target, std::optional<std::uint64_t> contentLength) {
    if (!isToken(request.method)) throw std::invalid_argument("The request method is not a token.");
    std::string head = request.method + " " + target.pathAndQuery + " HTTP/1.1\r\n";
    if (!request.headers.get("Host")) head += "Host: " + target.hostHeader + "\r\n";
    for (const auto& [name, value] : request.headers.fields) {
        if (!isToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw std::invalid_argument("A request header field is malformed.");
        head += name + ": " + value + "\r\n";
    }
    if (auto given = request.headers.get("Content-Length")) {
        if (given != std::to_string(contentLength.value_or(0)))
            throw std::invalid_argument("The Content-Length field does not match the body.");
    } else if (contentLength) {
        head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    }
    head += "\r\n";
    return head;
}

} // namespace

Plan makePlan(const UrlRequest& request, bool streamed, std::uint64_t length, const UrlSessionOptions& options) {
    Plan plan;
    plan.target = parseTarget(request.url);
    plan.headRequest = request.method == "HEAD";
    plan.hasBody = streamed || length > 0;
    plan.contentLength = length;
    bool announced = plan.hasBody || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    plan.head = requestHead(request, plan.target, announced ? std::optional(length) : std::nullopt);
    const Clock::duration timeout = request.timeout.value_or(options.requestTimeout);
    plan.timeout = request.answerTakesLong ? timeout : std::min<Clock::duration>(timeout, options.noByteTimeout);
    return plan;
}

} // namespace Http
} // namespace QuarloCore
