#include "platform/connection_pool.h"

#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace QuarloCore::Http {

Async<std::tuple<error_code, std::size_t>> Connection::readSome(asio::mutable_buffer buffer) {
    if (tls) co_return co_await tls->async_read_some(buffer, asTuple);
    co_return co_await socket.async_read_some(buffer, asTuple);
}

Async<std::tuple<error_code, std::size_t>> Connection::writeSome(asio::const_buffer buffer) {
    if (tls) co_return co_await tls->async_write_some(buffer, asTuple);
    co_return co_await socket.async_write_some(buffer, asTuple);
}

void Connection::close() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void Connection::reset() {
    error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

bool Connection::looksClosed() {
    if (!socket.is_open()) return true;
    char byte;
    ssize_t count = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

std::size_t Connection::unacknowledgedBytes() {
    int count = 0;
    if (!socket.is_open() || ::ioctl(socket.native_handle(), SIOCOUTQ, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

Lease::~Lease() {
    if (!held) return;
    const bool keep = reusable && connection != nullptr;
    pool.release(key, std::move(connection), keep);
}

void ConnectionPool::release(const std::string& key, std::unique_ptr<Connection> connection, bool reusable) {
    std::unique_ptr<Connection> dropped;
    std::shared_ptr<Waiter> woken;
    if (!reusable) dropped = std::move(connection);
    {
        std::lock_guard lock(mutex_);
        HostPool& host = hosts_[key];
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

Async<void> ConnectionPool::acquire(Lease& lease) {
    co_await checkCancellation();
    std::shared_ptr<Waiter> waiter;
    std::vector<std::unique_ptr<Connection>> stale;
    {
        std::lock_guard lock(mutex_);
        HostPool& host = hosts_[lease.key];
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
            if (host.open < limit_) {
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
        std::lock_guard lock(mutex_);
        if (waiter->granted) {
            lease.connection = std::move(waiter->connection);
            lease.held = true;
        } else {
            auto& waiters = hosts_[lease.key].waiters;
            waiters.erase(std::find(waiters.begin(), waiters.end(), waiter));
        }
    }
    if (error || !lease.held) {
        lease.reusable = true; // a connection handed over meanwhile goes on to the next in line
        throw CancellationError();
    }
}

void ConnectionPool::closeIdle() {
    std::vector<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, host] : hosts_) {
            host.open -= host.idle.size();
            for (auto& connection : host.idle) closing.push_back(std::move(connection));
            host.idle.clear();
        }
    }
    for (auto& connection : closing) connection->close();
}

std::size_t ConnectionPool::openCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, host] : hosts_) count += host.open;
    return count;
}

} // namespace QuarloCore::Http
