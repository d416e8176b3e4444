#include "support/signing_proxy.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/tasks.h"
#include "support/local_http_server.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace QuarloTest {

struct SigningProxy::Impl {
    // The most bytes one signed request reads: well below the client's answer cap.
    static constexpr std::size_t pieceBytes = 8 * 1024 * 1024;

    std::shared_ptr<QuarloCore::Bucket> bucket;
    httplib::Server server;
    std::thread thread;
    int port = -1;
    mutable std::mutex mutex;
    std::vector<std::string> requested;
    std::function<void(const std::string&)> gate;

    QuarloCore::UrlResponse send(std::string method, const std::string& key,
                                 std::map<std::string, std::string> headers = {}) {
        return QuarloCore::runBlocking([this, method, key, headers]() -> QuarloCore::Async<QuarloCore::UrlResponse> {
            co_return co_await bucket->send({.method = method, .key = key, .headers = headers});
        });
    }

    // The object's size and type; its bytes, by the ranges the client asks for
    // (the library works them out from the Range header), piece by piece as they are sent.
    void handle(const httplib::Request& request, httplib::Response& response) {
        const std::string key = request.matches[1];
        std::function<void(const std::string&)> passing;
        {
            std::lock_guard lock(mutex);
            requested.push_back(key);
            passing = gate;
        }
        if (passing) passing(key);
        // The size, type and ETag from the first byte (a HEAD answer of more than the client's
        // answer cap is refused by its declared length); an empty object has no first byte.
        std::optional<QuarloCore::UrlResponse> head;
        std::size_t size = 0;
        try {
            head = send("GET", key, {{"Range", "bytes=0-0"}});
            const std::string range = head->header("content-range").value_or("");
            size = static_cast<std::size_t>(std::stoull(range.substr(range.rfind('/') + 1)));
        } catch (const QuarloCore::QuarloError& error) {
            const auto* status = error.as<QuarloCore::QuarloError::Status>();
            if (status && status->code == 416) {
                head = send("HEAD", key);
            } else {
                response.status = status ? status->code : 502;
                response.set_content(status && !status->body.empty() ? status->body : error.description(),
                                     "application/xml");
                return;
            }
        } catch (const std::exception& error) {
            response.status = 502;
            response.set_content(error.what(), "text/plain");
            return;
        }
        const std::string type = head->header("content-type").value_or("application/octet-stream");
        const std::string etag = head->header("etag").value_or("");
        response.set_header("Accept-Ranges", "bytes");
        if (size == 0) {
            response.set_content("", type);
            return;
        }
        response.set_content_provider(
            size, type, [this, key, etag](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t count = std::min(length, pieceBytes);
                std::map<std::string, std::string> headers{
                    {"Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + count - 1)}};
                // A key written again meanwhile (a replaced video) is not mixed with its old bytes.
                if (!etag.empty()) headers["If-Match"] = etag;
                try {
                    const QuarloCore::UrlResponse piece = send("GET", key, std::move(headers));
                    if (piece.body.empty()) return false;
                    return sink.write(reinterpret_cast<const char*>(piece.body.data()), piece.body.size());
                } catch (const std::exception&) {
                    return false; // the connection ends: the client sees a short answer
                }
            });
    }
};

SigningProxy::SigningProxy(std::shared_ptr<QuarloCore::Bucket> bucket) : impl_(std::make_unique<Impl>()) {
    impl_->bucket = std::move(bucket);
    impl_->server.Get("/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
        impl_->handle(request, response);
    });
    impl_->port = serveOnLocalPort(impl_->server, impl_->thread, "the signing proxy");
}

SigningProxy::~SigningProxy() { stopServing(impl_->server, impl_->thread); }

void SigningProxy::setGate(std::function<void(const std::string& key)> gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->gate = std::move(gate);
}

std::vector<std::string> SigningProxy::requestedKeys() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requested;
}

std::string SigningProxy::url(std::string_view key) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(key);
}

} // namespace QuarloTest
