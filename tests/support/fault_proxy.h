// A forwarding proxy on 127.0.0.1 in front of an HTTP server (moto's), for reliability tests.
// It passes each request on unchanged, its Host header included (so signatures made for the
// proxy's address still verify), and records it; once told to, it answers the requests it is
// told to select, after the first N of them, with an error without passing them on, or loses
// the server's answers to them; it can hold one request back until another one has been answered.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuarloTest {

class FaultProxy {
public:
    // Whether a request (its method and request target as sent) is one the faults apply to.
    using Selector = std::function<bool(const std::string& method, const std::string& target)>;

    struct Request {
        std::string method;
        std::string target; // path and query as sent
        int status = 0;     // what the proxy answered
        bool forwarded = false;
        bool operator==(const Request&) const = default;
    };

    FaultProxy(std::string upstreamHost, int upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // From now on, lets `passing` selected requests through and answers every later one with
    // `status` and an S3 error document (503 "SlowDown", else "AccessDenied"). Without a
    // selector every request is selected.
    void failAfter(std::size_t passing, Selector selects = {}, int status = 503);
    // The same, but the selected requests do reach the server: their answers are lost and
    // replaced by the error.
    void loseAnswersAfter(std::size_t passing, Selector selects = {}, int status = 503);
    // From now on, passes the first `count` selected requests on and cuts each connection
    // after the head of the server's answer (the answer is lost); later requests pass.
    void cutAnswers(std::size_t count, Selector selects);
    // Passes everything on again.
    void heal();
    // Holds the next request that `held` selects, once it has come in whole, and passes it on
    // only after a later request that `until` selects has been answered, or after `longest`.
    // Meanwhile the faults of failAfter wait until the held request has come in.
    void holdBack(Selector held, Selector until, std::chrono::milliseconds longest);
    // Waits (at most `longest`) until the request to hold has come in; whether it has.
    bool waitUntilHeld(std::chrono::milliseconds longest) const;

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloTest
