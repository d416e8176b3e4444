// What request bodies report while and after they are sent: a shared running byte count and
// the facts of the connection that carried a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace QuarloCore {

struct ConnectionFacts;

// A byte count shared between the code that streams a body and the tasks that show it.
// Relaxed atomics: the count is only shown and reported.
class ByteCounter {
public:
    explicit ByteCounter(std::uint64_t start = 0) : storage_(start) {}
    ByteCounter(const ByteCounter&) = delete;
    ByteCounter& operator=(const ByteCounter&) = delete;

    // A negative change is added in two's complement.
    void add(std::int64_t change) { storage_.fetch_add(static_cast<std::uint64_t>(change), std::memory_order_relaxed); }
    std::uint64_t value() const { return storage_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> storage_;
};

// The connection that carried one request.
struct RequestTransport {
    std::optional<std::string> protocolName;
    bool isReusedConnection = false;
    bool isProxyConnection = false;
    std::optional<std::string> remote; // address, then ":" and the port when it is known
    std::int64_t bodyBytesSent = 0;

    bool operator==(const RequestTransport&) const = default;

    // "http/1.1, reused connection, 127.0.0.1:9000, 1024 body bytes sent"
    std::string description() const;

    // What the HTTP client reported for a finished request.
    static RequestTransport fromConnectionFacts(const ConnectionFacts& facts);
};

} // namespace QuarloCore
