#include "support/signing_proxy.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"

#include "platform/tasks.h"
#include "support/local_http_server.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace QuarloTest {

struct SigningProxy::Impl {
    std::shared_ptr<QuarloCore::Bucket> bucket;
    httplib::Server server;
    std::thread thread;
    int port = -1;

    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const QuarloCore::UrlResponse>> objects;  // read once each

    // The whole object, read once; players ask for many ranges of one chunk file.
    std::shared_ptr<const QuarloCore::UrlResponse> object(const std::string& key) {
        {
            std::lock_guard lock(mutex);
            if (auto found = objects.find(key); found != objects.end()) return found->second;
        }
        auto answer = std::make_shared<const QuarloCore::UrlResponse>(
            QuarloCore::runBlocking([this, key]() -> QuarloCore::Async<QuarloCore::UrlResponse> {
                std::vector<QuarloCore::SigV4::QueryItem> query;
                co_return co_await bucket->send({.method = "GET", .key = key, .query = std::move(query)});
            }));
        std::lock_guard lock(mutex);
        objects[key] = answer;
        return answer;
    }

    // The library answers a Range header itself (206 and Content-Range) from the whole body.
    void handle(const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<const QuarloCore::UrlResponse> answer;
        try {
            answer = object(request.matches[1]);
        } catch (const QuarloCore::QuarloError& error) {
            const auto* status = error.as<QuarloCore::QuarloError::Status>();
            response.status = status ? status->code : 502;
            response.set_content(status ? status->body : error.description(), "application/xml");
            return;
        }
        response.set_header("Accept-Ranges", "bytes");
        const auto type = answer->header("content-type");
        response.set_content(std::string(answer->body.begin(), answer->body.end()),
                             type ? *type : std::string("application/octet-stream"));
    }
};

SigningProxy::SigningProxy(std::shared_ptr<QuarloCore::Bucket> bucket) : impl_(std::make_unique<Impl>()) {
    impl_->bucket = std::move(bucket);
    impl_->server.Get("/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
        impl_->handle(request, response);
    });
    impl_->port = serveOnLocalPort(impl_->server, impl_->thread, "the signing proxy");
}

SigningProxy::~SigningProxy() {
    stopServing(impl_->server, impl_->thread);
}

std::string SigningProxy::url(std::string_view key) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + std::string(key);
}

} // namespace QuarloTest
