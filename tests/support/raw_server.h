// A loopback HTTP server on plain sockets for answers a library server will not give: bodies
// cut short or without a length, stalled answers, connections closed at a chosen moment.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace QuarloTest {

// One accepted connection, as its serving function sees it.
class RawConnection {
public:
    explicit RawConnection(int fd) : fd_(fd) {}

    // The request head up to its blank line; none when the client closed first.
    std::optional<std::string> readHead();
    // `count` bytes, fewer when the client closed first.
    std::string read(std::size_t count);
    void send(std::string_view text);
    // Reads and drops pieces of at most `piece` bytes, pausing between them, until the client
    // closes the connection. False when it is still open after `limit`.
    bool drainUntilClosed(std::chrono::milliseconds pause = std::chrono::milliseconds(0), std::size_t piece = 1 << 20,
                          std::chrono::seconds limit = std::chrono::seconds(20));
    // Every byte read from the connection so far.
    std::uint64_t received() const { return received_; }

private:
    bool fill();

    int fd_;
    std::string buffered_;
    std::uint64_t received_ = 0;
};

// Each accepted connection runs `serve` on a thread of its own and is closed when it returns.
class RawServer {
public:
    // The bytes a scripted connection answers with once its request head arrived; `hold`
    // keeps the connection open until the client goes or the server stops.
    struct Answer {
        std::string bytes;
        bool hold = false;
    };

    explicit RawServer(std::function<void(RawConnection&)> serve);
    // Answers the connection with the given index (0 for the first accepted) as `script` says,
    // and records the request heads.
    explicit RawServer(std::function<Answer(int connection)> script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url(std::string_view path) const;
    std::uint16_t port() const { return port_; }
    int accepted() const;
    int connections() const { return accepted(); }
    int mostOpenAtOnce() const;
    // The head of each request that a scripted connection received, in order.
    std::vector<std::string> heads() const;
    // Waits until `count` connections have been served to their end.
    bool waitForFinished(int count, std::chrono::seconds limit = std::chrono::seconds(5));

private:
    void acceptLoop();

    std::function<void(RawConnection&)> serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::vector<int> open_;
    std::vector<std::string> heads_;
    int accepted_ = 0, mostOpen_ = 0, finished_ = 0;
};

} // namespace QuarloTest
