#include "support/stand_in_server.h"

#include "platform/errors.h"

// The TLS server needs the library's OpenSSL part.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <algorithm>
#include <cctype>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace QuarloTest {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers)
        if (equalsIgnoringCase(fieldName, name)) return value;
    return std::nullopt;
}

struct StandInServer::Impl {
    struct Route {
        std::string method;
        std::regex pattern;
        StandInHandler handler;
    };

    std::unique_ptr<httplib::Server> server;
    bool secure = false;
    int port = -1;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<RecordedRequest> received;

    void handle(const httplib::Request& request, httplib::Response& response) {
        handle(request, response, request.body, {});
    }

    void handle(const httplib::Request& request, httplib::Response& response, std::string body,
                std::vector<RecordedPart> parts) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        recorded.target = request.target;
        recorded.query.insert(request.params.begin(), request.params.end());
        for (const auto& [name, value] : request.headers) {
            // The library's own entries about the socket are no header fields.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            recorded.headers.emplace_back(name, value);
        }
        recorded.body = std::move(body);
        recorded.parts = std::move(parts);

        StandInHandler handler;
        {
            std::lock_guard lock(mutex);
            received.push_back(recorded);
            for (const auto& route : routes) {
                // HEAD is answered by the GET route, without the body.
                bool sameMethod =
                    route.method == recorded.method || (route.method == "GET" && recorded.method == "HEAD");
                if (sameMethod && std::regex_match(recorded.path, route.pattern)) {
                    handler = route.handler;
                    break;
                }
            }
        }
        StandInResponse answer{404, {}, {}};
        if (handler) answer = handler(recorded);

        response.status = answer.status;
        std::string contentType = "text/plain";
        for (const auto& [name, value] : answer.headers) {
            if (equalsIgnoringCase(name, "Content-Type"))
                contentType = value;
            else
                response.set_header(name, value);
        }
        if (!answer.body.empty())
            response.set_content(answer.body, contentType);
        else if (contentType != "text/plain")
            response.set_header("Content-Type", contentType);
    }

    void start() {
        auto callback = [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        };
        server->Get(".*", callback);
        // Bodies are read here, so that the parts of a multipart body are kept in their order.
        auto reading = [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
            std::string body;
            std::vector<RecordedPart> parts;
            if (request.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData& part) {
                        parts.push_back({part.name, part.filename, part.content_type, {}});
                        return true;
                    },
                    [&](const char* data, std::size_t size) {
                        parts.back().content.append(data, size);
                        return true;
                    });
            } else {
                reader([&](const char* data, std::size_t size) {
                    body.append(data, size);
                    return true;
                });
            }
            handle(request, response, std::move(body), std::move(parts));
        };
        server->Post(".*", reading);
        server->Put(".*", reading);
        server->Patch(".*", reading);
        server->Delete(".*", callback);
        server->Options(".*", callback);
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
                std::string text = "handler failed";
                if (const auto* failure = QuarloCore::errorAs<std::exception>(error)) text = failure->what();
                response.status = 500;
                response.set_content(text, "text/plain");
            });
        server->set_tcp_nodelay(true);
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("the stand-in server cannot bind to 127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server->is_running()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the stand-in server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

StandInServer::StandInServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    impl_->start();
}

StandInServer::StandInServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey)
    : impl_(std::make_unique<Impl>()) {
    auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), privateKey.c_str());
    if (!server->is_valid()) throw std::runtime_error("the stand-in server cannot use " + certificate.string());
    impl_->server = std::move(server);
    impl_->secure = true;
    impl_->start();
}

StandInServer::~StandInServer() {
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void StandInServer::route(std::string method, std::string pathPattern, StandInHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::regex(pathPattern), std::move(handler)});
}

std::vector<RecordedRequest> StandInServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

int StandInServer::port() const { return impl_->port; }

std::string StandInServer::url(std::string_view path) const {
    return std::string(impl_->secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) +
           std::string(path);
}

} // namespace QuarloTest
