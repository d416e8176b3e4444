#include "platform/url_session.h"

#include "platform/continuous_timer.h"
#include "platform/task_group.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace QuarloCore {

namespace {

namespace http = boost::beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Code = UrlError::Code;
using Clock = ContinuousClock;

constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t readPieceSize = 64 * 1024;
constexpr std::uint32_t headerLimit = 256 * 1024;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lowerAscii);
    return result;
}

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

std::string osMessage(int error) { return std::system_category().message(error); }

// ---------------------------------------------------------------------------------------
// Where a request goes.

struct Target {
    bool secure = false;
    std::string host;  // a name, or an address without brackets
    bool hostIsAddress = false;
    std::uint16_t port = 0;
    std::string hostHeader;
    std::string pathAndQuery;
    std::string lastSegment;  // decoded
    std::string poolKey;
    std::string authority;  // host (IPv6 in brackets) + ":" + port
};

Target parseTarget(const std::string& address) {
    auto parsed = boost::urls::parse_absolute_uri(address);
    if (!parsed) throw UrlError(Code::badURL, "The address is not an absolute URL.");
    boost::urls::url_view url = *parsed;
    Target target;
    if (url.scheme_id() == boost::urls::scheme::https) target.secure = true;
    else if (url.scheme_id() != boost::urls::scheme::http)
        throw UrlError(Code::unsupportedURL, "Only http and https addresses are supported.");
    std::string hostText;
    switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
        target.host = hostText = url.host_ipv4_address().to_string();
        target.hostIsAddress = true;
        break;
    case boost::urls::host_type::ipv6:
        target.host = url.host_ipv6_address().to_string();
        hostText = "[" + target.host + "]";
        target.hostIsAddress = true;
        break;
    case boost::urls::host_type::name:
        target.host = hostText = lowercased(url.encoded_host());
        break;
    default:
        break;
    }
    if (target.host.empty()) throw UrlError(Code::badURL, "The address has no host.");
    const std::uint16_t defaultPort = target.secure ? 443 : 80;
    target.port = defaultPort;
    if (url.has_port() && !url.port().empty()) {
        target.port = url.port_number();
        if (target.port == 0) throw UrlError(Code::badURL, "The address has an invalid port.");
    }
    target.hostHeader = hostText + (target.port == defaultPort ? "" : ":" + std::to_string(target.port));
    target.pathAndQuery = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
    if (url.has_query()) target.pathAndQuery += "?" + std::string(url.encoded_query());
    auto segments = url.segments();
    if (!segments.empty()) target.lastSegment = *std::prev(segments.end());
    target.authority = hostText + ":" + std::to_string(target.port);
    target.poolKey = std::string(target.secure ? "https://" : "http://") + target.authority;
    return target;
}

// Where a connection is opened: the address's host and port, or an override of them.
struct ConnectPoint {
    std::string host;
    bool hostIsAddress = false;
    std::uint16_t port = 0;
};

ConnectPoint connectPoint(const Target& target, const std::map<std::string, std::string>& connectTo) {
    auto found = connectTo.find(target.authority);
    if (found == connectTo.end()) return {target.host, target.hostIsAddress, target.port};
    const std::string& text = found->second;
    const auto refuse = [&] {
        return UrlError(Code::badURL, "The connection override “" + text + "” is not an address and a port.");
    };
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw refuse();
    const std::string portText = text.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 || portText.front() == '0' ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw refuse();
    const unsigned long port = std::stoul(portText);
    if (port > 65535) throw refuse();
    ConnectPoint point{text.substr(0, colon), false, static_cast<std::uint16_t>(port)};
    const bool bracketed = point.host.size() > 2 && point.host.front() == '[' && point.host.back() == ']';
    if (bracketed) point.host = point.host.substr(1, point.host.size() - 2);
    error_code error;
    const auto address = asio::ip::make_address(point.host, error);
    point.hostIsAddress = !error;
    if (bracketed != (point.hostIsAddress && address.is_v6())) throw refuse();
    return point;
}

// ---------------------------------------------------------------------------------------
// One connection, plain or TLS. Only one request uses it at a time, on that request's strand.

struct Connection {
    explicit Connection(asio::any_io_executor executor) : socket(std::move(executor)) {}

    tcp::socket socket;
    std::optional<ssl::stream<tcp::socket&>> tls;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;

    Async<std::tuple<error_code, std::size_t>> readSome(asio::mutable_buffer buffer) {
        if (tls) co_return co_await tls->async_read_some(buffer, asTuple);
        co_return co_await socket.async_read_some(buffer, asTuple);
    }
    Async<std::tuple<error_code, std::size_t>> writeSome(asio::const_buffer buffer) {
        if (tls) co_return co_await tls->async_write_some(buffer, asTuple);
        co_return co_await socket.async_write_some(buffer, asTuple);
    }
    void close() {
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
    // Closes at once, dropping what was not sent yet: the server sees a reset.
    void reset() {
        error_code ignored;
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    }
    // Whether the server closed this idle connection or sent something unasked.
    bool looksClosed() {
        if (!socket.is_open()) return true;
        char byte;
        ssize_t count = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

// A request waiting for a connection to its host.
struct Waiter {
    Waiter() : signal(coreExecutor(), 1) {}
    asio::experimental::concurrent_channel<void(error_code)> signal;
    // Under the session's mutex: whether a slot was handed over, and the idle connection that
    // came with it (none: open a new one in that slot).
    bool granted = false;
    std::unique_ptr<Connection> connection;
};

struct HostPool {
    std::vector<std::unique_ptr<Connection>> idle;  // the most recently used last
    std::size_t open = 0;                           // idle, busy and being opened
    std::deque<std::shared_ptr<Waiter>> waiters;
};

} // namespace

struct UrlSession::Impl {
    explicit Impl(const UrlSessionOptions& options)
        : tls(ssl::context::tls_client), limit(std::clamp<std::size_t>(options.maxConnectionsPerHost, 1, 32)) {
        SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
        error_code error;
        if (options.caFile) tls.load_verify_file(options.caFile->string(), error);
        else tls.set_default_verify_paths(error);
        if (error) throw UrlError(Code::cannotOpenFile, "The certificate authorities cannot be loaded: " + error.message());
        tls.set_verify_mode(ssl::verify_peer);
        connectTo = options.connectTo;
    }

    std::map<std::string, std::string> connectTo;  // "host:port" -> "address:port"

    // Gives a connection slot back: a reusable connection goes to the first waiter or becomes
    // idle; otherwise it is closed and its slot goes to the first waiter.
    void release(const std::string& key, std::unique_ptr<Connection> connection, bool reusable) {
        std::unique_ptr<Connection> dropped;
        std::shared_ptr<Waiter> woken;
        if (!reusable) dropped = std::move(connection);
        {
            std::lock_guard lock(mutex);
            HostPool& host = hosts[key];
            if (!host.waiters.empty()) {
                woken = std::move(host.waiters.front());
                host.waiters.pop_front();
                woken->granted = true;
                woken->connection = std::move(connection);
            } else if (connection) {
                host.idle.push_back(std::move(connection));
            } else {
                --host.open;
            }
        }
        if (dropped) dropped->close();
        if (woken) woken->signal.try_send(error_code{});
    }

    ssl::context tls;
    const std::size_t limit;
    mutable std::mutex mutex;
    std::map<std::string, HostPool> hosts;
};

namespace {

using Impl = UrlSession::Impl;

// A connection slot held by one request; given back when the request ends.
struct Lease {
    Lease(Impl& impl, std::string key) : impl(impl), key(std::move(key)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
        if (!held) return;
        const bool keep = reusable && connection != nullptr;
        impl.release(key, std::move(connection), keep);
    }

    Impl& impl;
    std::string key;
    bool held = false;
    std::unique_ptr<Connection> connection;  // none while held: open a new one
    bool reusable = false;
};

// Takes an idle connection, or a slot for a new one, waiting in line while the host has all
// its connections busy.
Async<void> acquire(Impl& impl, Lease& lease) {
    co_await checkCancellation();
    std::shared_ptr<Waiter> waiter;
    std::vector<std::unique_ptr<Connection>> stale;
    {
        std::lock_guard lock(impl.mutex);
        HostPool& host = impl.hosts[lease.key];
        while (!host.idle.empty() && !lease.held) {
            auto connection = std::move(host.idle.back());
            host.idle.pop_back();
            if (connection->looksClosed()) {
                stale.push_back(std::move(connection));
                --host.open;
            } else {
                lease.connection = std::move(connection);
                lease.held = true;
            }
        }
        if (!lease.held) {
            if (host.open < impl.limit) {
                ++host.open;
                lease.held = true;
            } else {
                waiter = std::make_shared<Waiter>();
                host.waiters.push_back(waiter);
            }
        }
    }
    for (auto& connection : stale) connection->close();
    if (!waiter) co_return;
    auto [error] = co_await waiter->signal.async_receive(asTuple);
    {
        std::lock_guard lock(impl.mutex);
        if (waiter->granted) {
            lease.connection = std::move(waiter->connection);
            lease.held = true;
        } else {
            auto& waiters = impl.hosts[lease.key].waiters;
            waiters.erase(std::find(waiters.begin(), waiters.end(), waiter));
        }
    }
    if (error || !lease.held) {
        lease.reusable = true;  // a connection handed over meanwhile goes on to the next in line
        throw CancellationError();
    }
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

    void touch() { lastActivity = Clock::now(); }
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
        if (count > 0) transfer.touch();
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

    if (target.secure) {
        const auto handshakeStarted = Clock::now();
        connection->tls.emplace(connection->socket, impl.tls);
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
                bool badDate = verification == X509_V_ERR_CERT_HAS_EXPIRED || verification == X509_V_ERR_CERT_NOT_YET_VALID;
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

// ---------------------------------------------------------------------------------------
// Reading the answer.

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

Async<Answer> readAnswer(Connection& connection, Transfer& transfer, ConnectionFacts& facts, BodySink& sink,
                         bool headRequest) {
    co_await asio::this_coro::throw_if_cancelled(false);
    boost::beast::flat_buffer input;
    std::vector<std::uint8_t> piece(readPieceSize);
    for (;;) {  // once per answer: interim (1xx) answers are skipped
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
                        throw UrlError(Code::networkConnectionLost, "The server closed the connection without answering.");
                    error_code endError;
                    if (input.size() == 0 && parser.got_some()) parser.put_eof(endError);
                    else endError = http::error::partial_message;
                    if (endError)
                        throw UrlError(Code::networkConnectionLost, "The connection closed in the middle of the answer.");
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
                    interim = answer.status >= 100 && answer.status < 200 && answer.status != 101;
                    for (const auto& field : parser.get())
                        answer.headers.add(std::string(field.name_string()), std::string(field.value()));
                    if (auto length = parser.content_length()) answer.contentLength = static_cast<std::int64_t>(*length);
                    if (!interim) sink.begin(answer);
                }
            } else if (std::size_t count = piece.size() - parser.get().body().size; count > 0) {
                sink.write(piece.data(), count);
                facts.responseBodyBytesReceived += static_cast<std::int64_t>(count);
            }
            if (error == http::error::need_more) needMore = true;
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

class ConnectionBodyWriter final : public BodyWriter {
public:
    ConnectionBodyWriter(Connection& connection, Transfer& transfer, std::uint64_t length)
        : connection_(connection), transfer_(transfer), length_(length) {}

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
            auto [writeError, count] = co_await connection_.writeSome(asio::buffer(bytes.subspan(before).data(), bytes.size() - before));
            before += count;
            written_ += count;
            if (count > 0) transfer_.touch();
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
    std::uint64_t length_;
    std::uint64_t written_ = 0;
    bool readerClosed_ = false;
};

Async<void> produce(const Plan& plan, ConnectionBodyWriter& writer) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (plan.memory) co_await writer.write(*plan.memory);
    else co_await plan.producer(writer);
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
    if (lease.connection) facts.isReusedConnection = true;
    else co_await connect(impl, plan.target, transfer, facts, lease.connection);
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
        ConnectionBodyWriter writer(connection, transfer, plan.contentLength);
        auto executor = co_await asio::this_coro::executor;
        // The answer ends the exchange, and so does a body failure; a body that was written, or
        // whose reader went away, leaves the decision to the answer.
        std::function<bool(std::size_t, const std::exception_ptr&)> decides =
            [](std::size_t index, const std::exception_ptr& error) {
                return index == 0 || (error && !isReaderClosed(error));
            };
        auto reading = readAnswer(connection, transfer, facts, sink, plan.headRequest);
        auto producing = produce(plan, writer);
        auto both = co_await runPair<Answer, void>(executor, std::move(reading), std::move(producing), decides);
        std::exception_ptr readError = both.first.error;
        std::exception_ptr writeError = both.second.error;
        Answer received;
        if (!readError) received = std::move(*both.first.value);
        facts.requestBodyBytesSent = static_cast<std::int64_t>(writer.written());
        if (readError) {
            if (writeError && !isCancellation(writeError) && !isReaderClosed(writeError)) std::rethrow_exception(writeError);
            std::rethrow_exception(readError);
        }
        answer = std::move(received);
        bodySent = !writeError && writer.written() == plan.contentLength;
    }
    if (!bodySent) connection.reset();  // the rest of the body is not wanted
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

// Sends the request. A kept-alive connection that the server closed before answering anything
// is dropped and the request goes again.
Async<Answer> perform([[maybe_unused]] std::shared_ptr<UrlSession> keepAlive, Impl& impl, const Plan& plan,
                      BodySink& sink, ConnectionFacts& facts) {
    co_await asio::this_coro::throw_if_cancelled(false);
    const auto started = Clock::now();
    for (std::size_t attempt = 1;; ++attempt) {
        Lease lease(impl, plan.target.poolKey);
        co_await acquire(impl, lease);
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
        bool again = attempt <= impl.limit && facts.isReusedConnection && !transfer.answerStarted &&
                     isConnectionLost(failure);
        if (!again) std::rethrow_exception(failure);
    }
}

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

Plan makePlan(const UrlRequest& request, bool streamed, std::uint64_t length, Clock::duration defaultTimeout) {
    Plan plan;
    plan.target = parseTarget(request.url);
    plan.headRequest = request.method == "HEAD";
    plan.hasBody = streamed || length > 0;
    plan.contentLength = length;
    bool announced = plan.hasBody || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    plan.head = requestHead(request, plan.target, announced ? std::optional(length) : std::nullopt);
    plan.timeout = request.timeout ? Clock::duration(*request.timeout) : defaultTimeout;
    return plan;
}

class MemorySink final : public BodySink {
public:
    void write(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    Bytes bytes;
};

class FileSink final : public BodySink {
public:
    FileSink(const std::filesystem::path& path, std::function<void(std::uint64_t, std::int64_t)> onProgress)
        : path_(path), onProgress_(std::move(onProgress)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw UrlError(Code::cannotCreateFile, path_.string() + ": " + osMessage(errno));
    }
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void begin(const Answer& answer) override { expected_ = answer.contentLength; }
    void write(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            ssize_t count = ::write(fd_, data, size);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw UrlError(Code::cannotWriteToFile, path_.string() + ": " + osMessage(errno));
            data += count;
            size -= static_cast<std::size_t>(count);
            written_ += static_cast<std::uint64_t>(count);
        }
        if (onProgress_) onProgress_(written_, expected_);
    }
    void close() {
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw UrlError(Code::cannotWriteToFile, path_.string() + ": " + osMessage(errno));
    }
    std::uint64_t written() const { return written_; }

private:
    std::filesystem::path path_;
    std::function<void(std::uint64_t, std::int64_t)> onProgress_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::int64_t expected_ = -1;
};

std::string percentDecoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = lowerAscii(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            result += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The last component of a suggested name; none for an empty one, "." or "..".
std::optional<std::string> baseName(std::string name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The filename* (RFC 5987) or filename parameter of a Content-Disposition value.
std::optional<std::string> dispositionFileName(std::string_view value) {
    std::optional<std::string> plain, extended;
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        auto skipBlanks = [&] {
            while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        };
        skipBlanks();
        std::size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
        std::string name = lowercased(value.substr(nameStart, i - nameStart));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        std::string parameter;
        if (i < value.size() && value[i] == '=') {
            ++i;
            skipBlanks();
            if (i < value.size() && value[i] == '"') {
                for (++i; i < value.size() && value[i] != '"'; ++i) {
                    if (value[i] == '\\' && i + 1 < value.size()) ++i;
                    parameter += value[i];
                }
                if (i < value.size()) ++i;
            } else {
                std::size_t start = i;
                while (i < value.size() && value[i] != ';') ++i;
                parameter = std::string(value.substr(start, i - start));
                while (!parameter.empty() && (parameter.back() == ' ' || parameter.back() == '\t')) parameter.pop_back();
            }
        }
        if (name == "filename") plain = parameter;
        if (name == "filename*") {
            // charset'language'percent-encoded text
            if (auto quote = parameter.find('\''); quote != std::string::npos) {
                if (auto second = parameter.find('\'', quote + 1); second != std::string::npos)
                    extended = percentDecoded(std::string_view(parameter).substr(second + 1));
            }
        }
        i = value.find(';', i);
    }
    if (extended) {
        if (auto name = baseName(*extended)) return name;
    }
    if (plain) return baseName(*plain);
    return std::nullopt;
}

std::optional<std::string> suggestedFileName(const HttpHeaders& headers, const Target& target) {
    if (auto disposition = headers.get("Content-Disposition")) {
        if (auto name = dispositionFileName(*disposition)) return name;
    }
    return baseName(target.lastSegment);
}

} // namespace

// ---------------------------------------------------------------------------------------

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields)
        if (equalsIgnoringCase(fieldName, name)) return value;
    return std::nullopt;
}

void HttpHeaders::set(std::string name, std::string value) {
    auto same = [&](const auto& field) { return equalsIgnoringCase(field.first, name); };
    auto first = std::find_if(fields.begin(), fields.end(), same);
    if (first == fields.end()) {
        fields.emplace_back(std::move(name), std::move(value));
        return;
    }
    fields.erase(std::remove_if(std::next(first), fields.end(), same), fields.end());
    *first = {std::move(name), std::move(value)};
}

void HttpHeaders::add(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }

UrlSession::UrlSession(UrlSessionOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>(options_)) {}

UrlSession::~UrlSession() = default;

std::shared_ptr<UrlSession> UrlSession::make(UrlSessionOptions options) {
    return std::shared_ptr<UrlSession>(new UrlSession(std::move(options)));
}

Async<UrlResponse> UrlSession::send(UrlRequest request) {
    co_await checkCancellation();
    Plan plan = makePlan(request, false, request.body.size(), options_.requestTimeout);
    plan.memory = &request.body;
    MemorySink sink;
    ConnectionFacts facts;
    Answer answer = co_await onNewStrand(perform(shared_from_this(), *impl_, plan, sink, facts));
    co_return UrlResponse{answer.status, std::move(answer.headers), std::move(sink.bytes), facts};
}

Async<UrlResponse> UrlSession::send(UrlRequest request, std::uint64_t contentLength, BodyProducer producer) {
    co_await checkCancellation();
    Plan plan = makePlan(request, true, contentLength, options_.requestTimeout);
    plan.producer = std::move(producer);
    MemorySink sink;
    ConnectionFacts facts;
    Answer answer = co_await onNewStrand(perform(shared_from_this(), *impl_, plan, sink, facts));
    co_return UrlResponse{answer.status, std::move(answer.headers), std::move(sink.bytes), facts};
}

Async<UrlDownload> UrlSession::download(UrlRequest request, std::filesystem::path file,
                                        std::function<void(std::uint64_t, std::int64_t)> onProgress) {
    co_await checkCancellation();
    Plan plan = makePlan(request, false, request.body.size(), options_.requestTimeout);
    plan.memory = &request.body;
    FileSink sink(file, std::move(onProgress));
    ConnectionFacts facts;
    Answer answer = co_await onNewStrand(perform(shared_from_this(), *impl_, plan, sink, facts));
    sink.close();
    UrlDownload result;
    result.status = answer.status;
    result.bytesWritten = sink.written();
    result.expectedLength = answer.contentLength;
    result.suggestedFileName = suggestedFileName(answer.headers, plan.target);
    result.headers = std::move(answer.headers);
    result.facts = facts;
    co_return result;
}

void UrlSession::invalidate() {
    std::vector<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [key, host] : impl_->hosts) {
            host.open -= host.idle.size();
            for (auto& connection : host.idle) closing.push_back(std::move(connection));
            host.idle.clear();
        }
    }
    for (auto& connection : closing) connection->close();
}

std::size_t UrlSession::openConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t count = 0;
    for (const auto& [key, host] : impl_->hosts) count += host.open;
    return count;
}

} // namespace QuarloCore
