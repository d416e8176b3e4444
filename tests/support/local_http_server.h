// Serving an httplib server of a test on a free port of 127.0.0.1 in a thread of its own.
#pragma once

#include <chrono>
#include <httplib.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace QuarloTest {

// Binds `server` to a free port of 127.0.0.1, serves it on `thread` and returns the port once
// the server runs. Throws std::runtime_error naming `what` when it cannot.
inline int serveOnLocalPort(httplib::Server& server, std::thread& thread, const std::string& what) {
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error(what + " cannot bind to 127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(what + " did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

inline void stopServing(httplib::Server& server, std::thread& thread) {
    server.stop();
    if (thread.joinable()) thread.join();
}

} // namespace QuarloTest
