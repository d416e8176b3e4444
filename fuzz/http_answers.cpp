// HTTP answers of any bytes, read by the HTTP client from a loopback server: a status line,
// header fields and a body of every framing, complete or cut short.
#include "platform/tasks.h"
#include "platform/url_session.h"

#include "fuzz_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

using namespace QuarloCore;

namespace {

// Serves one connection at a time on 127.0.0.1: reads the request head, answers with the
// current input and closes the connection.
class AnswerServer {
public:
    AnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            QuarloFuzz::broken("the loopback server listens");
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/answer"; }

    void setAnswer(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        answer_.assign(bytes);
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t read = ::recv(connection, buffer, sizeof buffer, 0);
                if (read <= 0) break;
                head.append(buffer, static_cast<std::size_t>(read));
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t written = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (written <= 0) break;
                sent += static_cast<std::size_t>(written);
            }
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::string answer_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AnswerServer server;
    static const std::shared_ptr<UrlSession> session = [] {
        UrlSessionOptions options;
        options.requestTimeout = std::chrono::seconds(5);
        return UrlSession::make(options);
    }();
    server.setAnswer(QuarloFuzz::text(data, size));
    UrlRequest request;
    request.url = server.url();
    request.headers.set("Connection", "close");
    request.maxResponseBytes = 1 << 20;
    std::optional<UrlResponse> response;
    if (QuarloFuzz::accepted([&] { response = runBlocking(session->send(request)); })) {
        QUARLO_FUZZ_CHECK(response->status >= 100 && response->status <= 999);
        QUARLO_FUZZ_CHECK(response->body.size() <= size);
    }
    return 0;
}
