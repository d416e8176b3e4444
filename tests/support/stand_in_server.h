// An in-process HTTP server on 127.0.0.1 standing in for a web service: a test declares the
// routes it needs and inspects every request that arrived.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuarloTest {

// One part of a multipart/form-data body, which arrives parsed rather than as bytes.
struct RecordedPart {
    std::string name;
    std::string fileName;    // empty when the part has none
    std::string contentType; // empty when the part has none
    std::string content;
    bool operator==(const RecordedPart&) const = default;
};

struct RecordedRequest {
    std::string method;
    std::string path;                                         // decoded, without the query
    std::string target;                                       // the request target as sent
    std::multimap<std::string, std::string> query;            // decoded parameters
    std::vector<std::pair<std::string, std::string>> headers; // by name; names compare case-insensitively
    std::string body;                                         // empty for a multipart/form-data body
    std::vector<RecordedPart> parts;                          // the parts of a multipart/form-data body, in order

    std::optional<std::string> header(std::string_view name) const;
};

struct StandInResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

using StandInHandler = std::function<StandInResponse(const RecordedRequest&)>;

class StandInServer {
public:
    // Plain HTTP.
    StandInServer();
    // HTTPS with the given certificate chain and private key (PEM files).
    StandInServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Answers requests with `method` whose path fully matches the regular expression
    // `pathPattern`; the first matching route answers (a GET route answers HEAD too).
    // Unmatched requests get 404.
    // Handlers run on the server's threads, several at once.
    void route(std::string method, std::string pathPattern, StandInHandler handler);

    // Every request received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;

    int port() const;
    // "http://127.0.0.1:PORT" (or https) followed by `path`.
    std::string url(std::string_view path = "") const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloTest
