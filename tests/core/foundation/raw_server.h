// A bare HTTP server for answers a library server will not give: truncated bodies, bodies
// without a length, ranges answered as the test says.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace QuarloTest {

// A server on 127.0.0.1 that answers each connection, one at a time, with the raw bytes of its
// script, then closes it, or holds it open until the client goes or the server stops.
class RawServer {
public:
    struct Answer {
        std::string bytes;
        bool hold = false;
    };

    explicit RawServer(std::function<Answer(int connection)> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the raw server cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    int connections() const { return connections_.load(); }
    // The head of each request received, in order.
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    bool readable(int socket) const {
        pollfd entry{socket, POLLIN, 0};
        return ::poll(&entry, 1, 20) > 0;
    }
    void serve() {
        while (!stopping_) {
            if (!readable(listener_)) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            const Answer answer = script_(connections_++);
            std::string head;
            // The request head is recorded before it is answered.
            char buffer[4096];
            while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
                if (!readable(connection)) continue;
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            ::send(connection, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
            while (answer.hold && !stopping_) {
                if (readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
            }
            ::close(connection);
        }
    }

    std::function<Answer(int)> script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

} // namespace QuarloTest
