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
    // The last body read of each key, with its ETag: players ask for many ranges of one chunk
    // file, and a key that is written again (a replaced video) is read again.
    struct Cached {
        std::string etag;
        std::shared_ptr<const QuarloCore::UrlResponse> answer;
    };
    std::map<std::string, Cached> objects;

    QuarloCore::UrlResponse send(std::string method, const std::string& key) {
        return QuarloCore::runBlocking([this, method, key]() -> QuarloCore::Async<QuarloCore::UrlResponse> {
            co_return co_await bucket->send({.method = method, .key = key});
        });
    }

    std::shared_ptr<const QuarloCore::UrlResponse> object(const std::string& key) {
        const auto head = send("HEAD", key);
        const std::string etag = head.header("etag").value_or("");
        {
            std::lock_guard lock(mutex);
            if (auto found = objects.find(key); found != objects.end() && !etag.empty() && found->second.etag == etag)
                return found->second.answer;
        }
        auto answer = std::make_shared<const QuarloCore::UrlResponse>(send("GET", key));
        std::lock_guard lock(mutex);
        objects[key] = {answer->header("etag").value_or(""), answer};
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
