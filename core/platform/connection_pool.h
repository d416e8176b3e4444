// The connections of an HTTP session: one connection, plain or TLS, and the pool that keeps
// idle connections per host and gives each request a connection slot, at most a limit per host.
#pragma once

#include "platform/async.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace QuarloCore::Http {

using boost::system::error_code;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

inline constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// One connection, plain or TLS. Only one request uses it at a time, on that request's strand.
struct Connection {
    explicit Connection(asio::any_io_executor executor) : socket(std::move(executor)) {}

    tcp::socket socket;
    std::optional<ssl::stream<tcp::socket&>> tls;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;

    Async<std::tuple<error_code, std::size_t>> readSome(asio::mutable_buffer buffer);
    Async<std::tuple<error_code, std::size_t>> writeSome(asio::const_buffer buffer);
    void close();
    // Closes at once, dropping what was not sent yet: the server sees a reset.
    void reset();
    // Whether the server closed this idle connection or sent something unasked.
    bool looksClosed();
    // The bytes written to the connection that the server has not acknowledged yet (0 when
    // that cannot be told).
    std::size_t unacknowledgedBytes();
};

class ConnectionPool;

// A connection slot held by one request; given back when the request ends.
struct Lease {
    Lease(ConnectionPool& pool, std::string key) : pool(pool), key(std::move(key)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    ConnectionPool& pool;
    std::string key;
    bool held = false;
    std::unique_ptr<Connection> connection; // none while held: open a new one
    bool reusable = false;
};

// The idle connections and open slots of every host of one session.
class ConnectionPool {
public:
    explicit ConnectionPool(std::size_t limit) : limit_(limit) {}

    // Takes an idle connection, or a slot for a new one, waiting in line while the host has all
    // its connections busy. Throws CancellationError.
    Async<void> acquire(Lease& lease);
    // Gives a connection slot back: a reusable connection goes to the first waiter or becomes
    // idle; otherwise it is closed and its slot goes to the first waiter.
    void release(const std::string& key, std::unique_ptr<Connection> connection, bool reusable);
    // Closes the idle connections.
    void closeIdle();
    // Open connections to all hosts, idle, busy and being opened.
    std::size_t openCount() const;

private:
    // A request waiting for a connection to its host.
    struct Waiter {
        Waiter() : signal(coreExecutor(), 1) {}
        asio::experimental::concurrent_channel<void(error_code)> signal;
        // Under the pool's mutex: whether a slot was handed over, and the idle connection that
        // came with it (none: open a new one in that slot).
        bool granted = false;
        std::unique_ptr<Connection> connection;
    };
    struct HostPool {
        std::vector<std::unique_ptr<Connection>> idle; // the most recently used last
        std::size_t open = 0;                          // idle, busy and being opened
        std::deque<std::shared_ptr<Waiter>> waiters;
    };

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::map<std::string, HostPool> hosts_;
};

} // namespace QuarloCore::Http
