#include "support/fault_proxy.h"

#include "support/local_http_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace QuarloTest {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Headers of one connection, and the library's own entries about the socket.
bool isHopHeader(std::string_view name) {
    for (const char* hop : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Expect",
                            "Content-Encoding", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        if (sameName(name, hop)) return true;
    return false;
}

} // namespace

struct FaultProxy::Impl {
    std::string upstreamHost;
    int upstreamPort = 0;
    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::vector<Request> received;
    bool failing = false;
    std::size_t passing = 0;
    std::size_t selectedSoFar = 0;
    Selector selects;
    int failureStatus = 503;
    bool forwardsFaults = false;
    std::size_t cutting = 0;
    Selector cuts;

    bool cutsAnswer(const std::string& method, const std::string& target) {
        std::lock_guard lock(mutex);
        if (cutting == 0 || (cuts && !cuts(method, target))) return false;
        --cutting;
        return true;
    }

    // The request held back (see holdBack).
    std::condition_variable holdChanged;
    Selector heldSelects;
    Selector releasedBy;
    std::chrono::milliseconds longestHold{0};
    bool holding = false;     // a hold is set and its request has not come yet
    bool holdArrived = false; // the held request is waiting
    bool holdReleased = false;

    // Whether the request is the one to hold back; it then waits for its release.
    void waitIfHeld(const std::string& method, const std::string& target) {
        std::unique_lock lock(mutex);
        if (!holding || !heldSelects(method, target)) return;
        holding = false;
        holdArrived = true;
        holdReleased = false;
        holdChanged.notify_all();
        holdChanged.wait_for(lock, longestHold, [this] { return holdReleased; });
        holdArrived = false;
    }
    // Whether the held request has come in (or no hold is set), waiting at most `longest`.
    bool waitForHeld(std::chrono::milliseconds longest = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return holdChanged.wait_for(lock, longest, [this] { return !holding; });
    }
    void answered(const std::string& method, const std::string& target) {
        std::lock_guard lock(mutex);
        if (holdArrived && releasedBy && releasedBy(method, target)) {
            holdReleased = true;
            holdChanged.notify_all();
        }
    }

    void arm(std::size_t passingCount, Selector selector, int status, bool forwards) {
        std::lock_guard lock(mutex);
        failing = true;
        passing = passingCount;
        selectedSoFar = 0;
        selects = std::move(selector);
        failureStatus = status;
        forwardsFaults = forwards;
    }

    struct Fault {
        int status;
        bool forwarded; // the request reaches the server and only its answer is replaced
    };
    // The error to answer with, when the request is to fail.
    std::optional<Fault> fault(const std::string& method, const std::string& target) {
        std::lock_guard lock(mutex);
        if (!failing || (selects && !selects(method, target))) return std::nullopt;
        if (selectedSoFar++ < passing) return std::nullopt;
        return Fault{failureStatus, forwardsFaults};
    }

    // The entry's position in `received`.
    std::size_t record(const httplib::Request& request, int status, bool forwarded) {
        std::lock_guard lock(mutex);
        received.push_back({request.method, request.target, status, forwarded});
        return received.size() - 1;
    }

    static void answerWithError(httplib::Response& response, int status) {
        const std::string code = status == 503 ? "SlowDown" : "AccessDenied";
        response = httplib::Response();
        response.status = status;
        response.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code +
                                 "</Code><Message>injected by the test proxy</Message></Error>",
                             "application/xml");
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        const auto injected = fault(request.method, request.target);
        if (injected && !injected->forwarded) {
            waitForHeld();
            answerWithError(response, injected->status);
            record(request, injected->status, false);
            return;
        }
        waitIfHeld(request.method, request.target);
        const std::size_t entry = forward(request, response);
        if (injected) {
            answerWithError(response, injected->status);
            std::lock_guard lock(mutex);
            received[entry].status = injected->status;
        }
    }

    std::size_t forward(const httplib::Request& request, httplib::Response& response) {
        httplib::Request forwarded;
        forwarded.method = request.method;
        forwarded.path = request.target;
        for (const auto& [name, value] : request.headers)
            if (!isHopHeader(name)) forwarded.headers.emplace(name, value);
        forwarded.body = request.body;
        httplib::Client client(upstreamHost, upstreamPort);
        client.set_url_encode(false);
        client.set_decompress(false);
        client.set_read_timeout(60, 0);
        httplib::Response answer;
        httplib::Error error = httplib::Error::Success;
        if (!client.send(forwarded, answer, error)) {
            response.status = 502;
            response.set_content("the proxy cannot reach the server: " + httplib::to_string(error), "text/plain");
            return record(request, 502, true);
        }
        const bool cut = cutsAnswer(request.method, request.target);
        response.status = answer.status;
        std::string contentType;
        for (const auto& [name, value] : answer.headers) {
            if (isHopHeader(name)) continue;
            if (sameName(name, "Content-Type"))
                contentType = value;
            else
                response.set_header(name, value);
        }
        const std::string type = contentType.empty() ? "application/octet-stream" : contentType;
        if (cut) {
            // The head goes out, then the connection closes before the body.
            response.set_content_provider(std::max<std::size_t>(answer.body.size(), 1), type,
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else {
            response.set_content(answer.body, type);
        }
        // The answer to a HEAD request has no body but tells the length of the object.
        if (request.method == "HEAD" && answer.has_header("Content-Length"))
            response.set_header("Content-Length", answer.get_header_value("Content-Length"));
        const std::size_t entry = record(request, answer.status, true);
        answered(request.method, request.target);
        return entry;
    }
};

FaultProxy::FaultProxy(std::string upstreamHost, int upstreamPort) : impl_(std::make_unique<Impl>()) {
    impl_->upstreamHost = std::move(upstreamHost);
    impl_->upstreamPort = upstreamPort;
    auto callback = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->handle(request, response);
    };
    impl_->server.Get(".*", callback);
    impl_->server.Put(".*", callback);
    impl_->server.Post(".*", callback);
    impl_->server.Delete(".*", callback);
    impl_->port = serveOnLocalPort(impl_->server, impl_->thread, "the fault proxy");
}

FaultProxy::~FaultProxy() { stopServing(impl_->server, impl_->thread); }

void FaultProxy::failAfter(std::size_t passing, Selector selects, int status) {
    impl_->arm(passing, std::move(selects), status, false);
}

void FaultProxy::loseAnswersAfter(std::size_t passing, Selector selects, int status) {
    impl_->arm(passing, std::move(selects), status, true);
}

void FaultProxy::cutAnswers(std::size_t count, Selector selects) {
    std::lock_guard lock(impl_->mutex);
    impl_->cutting = count;
    impl_->cuts = std::move(selects);
}

void FaultProxy::heal() {
    std::lock_guard lock(impl_->mutex);
    impl_->failing = false;
}

void FaultProxy::holdBack(Selector held, Selector until, std::chrono::milliseconds longest) {
    std::lock_guard lock(impl_->mutex);
    impl_->heldSelects = std::move(held);
    impl_->releasedBy = std::move(until);
    impl_->longestHold = longest;
    impl_->holding = true;
}

bool FaultProxy::waitUntilHeld(std::chrono::milliseconds longest) const { return impl_->waitForHeld(longest); }

std::vector<FaultProxy::Request> FaultProxy::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

int FaultProxy::port() const { return impl_->port; }

} // namespace QuarloTest
