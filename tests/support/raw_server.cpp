#include "support/raw_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace QuarloTest {

std::optional<std::string> RawConnection::readHead() {
    for (;;) {
        if (auto end = buffered_.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = buffered_.substr(0, end + 4);
            buffered_.erase(0, end + 4);
            return head;
        }
        if (!fill()) return std::nullopt;
    }
}

std::string RawConnection::read(std::size_t count) {
    while (buffered_.size() < count && fill()) {}
    std::string bytes = buffered_.substr(0, std::min(count, buffered_.size()));
    buffered_.erase(0, bytes.size());
    return bytes;
}

void RawConnection::send(std::string_view text) {
    while (!text.empty()) {
        ssize_t count = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (count <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

bool RawConnection::drainUntilClosed(std::chrono::milliseconds pause, std::size_t piece, std::chrono::seconds limit) {
    buffered_.clear();
    std::vector<char> buffer(piece);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (count <= 0) return true;
        received_ += static_cast<std::uint64_t>(count);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return false;
}

bool RawConnection::fill() {
    char buffer[65536];
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 20000) <= 0) return false;
    ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    buffered_.append(buffer, static_cast<std::size_t>(count));
    received_ += static_cast<std::uint64_t>(count);
    return true;
}

RawServer::RawServer(std::function<void(RawConnection&)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::RawServer(std::function<Answer(int connection)> script)
    : RawServer(
          [this, script = std::move(script), next = std::make_shared<std::atomic<int>>(0)](RawConnection& connection) {
              const Answer answer = script((*next)++);
              const std::string head = connection.readHead().value_or("");
              {
                  std::lock_guard lock(mutex_);
                  heads_.push_back(head);
              }
              connection.send(answer.bytes);
              if (answer.hold) connection.drainUntilClosed();
          }) {}

RawServer::~RawServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
}

std::string RawServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int RawServer::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int RawServer::mostOpenAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostOpen_;
}

std::vector<std::string> RawServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

bool RawServer::waitForFinished(int count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
}

void RawServer::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        ++accepted_;
        open_.push_back(fd);
        mostOpen_ = std::max(mostOpen_, static_cast<int>(open_.size()));
        threads_.emplace_back([this, fd] {
            RawConnection connection(fd);
            serve_(connection);
            std::lock_guard lock(mutex_);
            open_.erase(std::find(open_.begin(), open_.end(), fd));
            ::close(fd);
            ++finished_;
            changed_.notify_all();
        });
    }
}

} // namespace QuarloTest
