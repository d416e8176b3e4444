#include "foundation/bucket.h"

#include "foundation/quarlo_error.h"
#include "foundation/status_detail.h"
#include "foundation/text_reading.h"
#include "platform/errors.h"
#include "platform/log.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>

namespace QuarloCore {

namespace {

UrlSessionOptions sessionOptions(UrlSessionOptions configuration, std::size_t maxConnectionsPerHost) {
    configuration.maxConnectionsPerHost = std::max<std::size_t>(maxConnectionsPerHost, 1);
    return configuration;
}

bool isDefaultPort(const std::string& scheme, std::uint16_t port) {
    return (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
}

// The status of a QuarloError::status failure, none for every other error.
std::optional<int> statusCode(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    if (status) return status->code;
    return std::nullopt;
}

// An answer outside 200 to 299 as QuarloError::status with its body as text. The user reads the
// failure in words; the log keeps the request, the status and what the storage said.
void throwUnlessSuccessful(const UrlResponse& response, const BucketRequest& sent) {
    if (response.status >= 200 && response.status <= 299) return;
    const QuarloError failure = QuarloError::status(response.status, decodeUTF8Lossy(response.body));
    // A missing object and a refused condition are answers their callers ask for (a probe, a
    // write on an ETag), not failures: they are left out of the log.
    const std::string body = decodeUTF8Lossy(response.body);
    const bool expected =
        response.status == 412 ||
        (response.status == 404 && (body.empty() || body.find("<Code>NoSuchKey</Code>") != std::string::npos));
    if (!expected)
        Log::info("sites", sent.method + " \u201C" + sent.key.value_or("") +
                               "\u201D: " + statusDetail(*failure.as<QuarloError::Status>()));
    throw failure;
}

} // namespace

Bucket::Bucket(BucketLocation location, S3Credentials credentials, std::size_t maxConnectionsPerHost,
               UrlSessionOptions configuration, StorageEndpoint endpoint)
    : location_(std::move(location)), credentials_(std::move(credentials)), endpoint_(std::move(endpoint)),
      session_(UrlSession::make(sessionOptions(std::move(configuration), maxConnectionsPerHost))) {}

Bucket::Bucket(Twin, const Bucket& other, WriteGate gate)
    : location_(other.location_), credentials_(other.credentials_), endpoint_(other.endpoint_),
      session_(other.session_), gate_(std::move(gate)), ownsSession_(false) {}

// Requests still running keep the session; it closes its idle connections now. A gated twin
// leaves the session to the client it was made from.
Bucket::~Bucket() {
    if (ownsSession_) session_->invalidate();
}

std::shared_ptr<Bucket> Bucket::gated(WriteGate gate) const {
    return std::shared_ptr<Bucket>(new Bucket(Twin{}, *this, std::move(gate)));
}

// Lower case, as the HTTP client writes it in the host line.
std::string Bucket::host() const {
    std::string host = boost::to_lower_copy(
        endpoint_.accountSubdomain ? location_.accountID + "." + endpoint_.storageHost : endpoint_.storageHost);
    if (endpoint_.port && !isDefaultPort(endpoint_.scheme, *endpoint_.port))
        host += ":" + std::to_string(*endpoint_.port);
    return host;
}

Bucket::Target Bucket::target(const std::optional<std::string>& key, const std::vector<SigV4::QueryItem>& query) const {
    Target target;
    target.host = host();
    target.path = "/" + SigV4::uriEncode(location_.bucket, true);
    if (key) target.path += "/" + SigV4::uriEncode(*key, false);
    const std::string queryText = SigV4::canonicalQuery(query);
    target.address = endpoint_.scheme + "://" + target.host + target.path;
    if (!queryText.empty()) target.address += "?" + queryText;
    // The account id is part of the host: it must not make another host or address.
    const auto parsed = boost::urls::parse_absolute_uri(target.address);
    if (!parsed || parsed->encoded_host_and_port() != target.host || parsed->encoded_path() != target.path)
        throw QuarloError::config("“" + location_.accountID + "” is not a valid account ID");
    return target;
}

UrlRequest Bucket::signedRequest(const std::string& method, const Target& target,
                                 const std::vector<SigV4::QueryItem>& query,
                                 std::map<std::string, std::string> headers) const {
    const std::string amzDate = SigV4::amzDate(std::chrono::system_clock::now());
    headers["host"] = target.host;
    headers["x-amz-date"] = amzDate;
    headers["x-amz-content-sha256"] = std::string(SigV4::unsignedPayload);
    const SigV4::Request signing{method, target.path, query, headers, std::string(SigV4::unsignedPayload)};

    UrlRequest request;
    request.method = method;
    request.url = target.address;
    request.timeout = std::chrono::seconds(60);
    request.headers.add("Authorization", SigV4::authorization(credentials_, SigV4::bucketScope, signing, amzDate));
    // The HTTP client writes the host line itself.
    for (auto& [name, value] : headers)
        if (name != "host") request.headers.add(name, std::move(value));
    return request;
}

Async<UrlResponse> Bucket::send(BucketRequest sent) {
    co_await checkCancellation();
    if (gate_ && sent.method != "GET" && sent.method != "HEAD") co_await gate_(sent);
    const Target target = this->target(sent.key, sent.query);
    auto& headers = sent.headers;
    if (sent.body) {
        headers["content-length"] = std::to_string(sent.body->length());
        if (sent.contentMD5) {
            const Md5Digest digest = co_await sent.body->md5Digest();
            headers["content-md5"] = base64Encode(digest);
        }
    }
    UrlRequest request = signedRequest(sent.method, target, sent.query, std::move(headers));
    request.maxResponseBytes = sent.maxResponseBytes;
    request.answerTakesLong = sent.answerTakesLong;
    UrlResponse response;
    if (sent.body)
        response = co_await sent.body->send(std::move(request), *session_);
    else
        response = co_await session_->send(std::move(request));
    throwUnlessSuccessful(response, sent);
    co_return response;
}

std::exception_ptr Bucket::integrityError(std::exception_ptr error, const std::string& key) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    if (status && status->code == 400 &&
        (status->body.find("BadDigest") != std::string::npos ||
         status->body.find("InvalidDigest") != std::string::npos))
        return std::make_exception_ptr(QuarloError::integrity(key, status->body));
    return error;
}

Async<std::optional<UrlResponse>> Bucket::readIfPresent(std::string method, std::string key,
                                                        std::map<std::string, std::string> headers,
                                                        std::uint64_t maxBytes) {
    std::exception_ptr failure;
    try {
        auto response = co_await send({.method = std::move(method),
                                       .key = std::move(key),
                                       .headers = std::move(headers),
                                       .maxResponseBytes = maxBytes});
        co_return std::move(response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (statusCode(failure) == 404) co_return std::nullopt;
    std::rethrow_exception(failure);
}

Async<std::optional<Bytes>> Bucket::getObject(std::string key) {
    auto response = co_await readIfPresent("GET", std::move(key), {});
    if (!response) co_return std::nullopt;
    co_return std::move(response->body);
}

Async<std::optional<TaggedObject>> Bucket::getTaggedObject(std::string key, std::uint64_t maxBytes) {
    std::map<std::string, std::string> headers{{"accept-encoding", "identity"}};
    auto response = co_await readIfPresent("GET", key, std::move(headers), maxBytes);
    if (!response) co_return std::nullopt;
    auto etag = response->header("ETag");
    if (!etag || etag->empty()) throw QuarloError::status(200, "the response for " + key + " has no ETag");
    co_return TaggedObject{std::move(response->body), std::move(*etag)};
}

Async<std::optional<ObjectInfo>> Bucket::objectInfo(std::string key) {
    const auto response = co_await readIfPresent("HEAD", std::move(key), {});
    if (!response) co_return std::nullopt;
    co_return ObjectInfo::fromResponse(*response);
}

Async<bool> Bucket::objectExists(std::string key) {
    const auto info = co_await objectInfo(std::move(key));
    co_return info.has_value();
}

Async<std::optional<std::string>> Bucket::objectETag(std::string key) {
    const auto response = co_await readIfPresent("HEAD", std::move(key), {});
    if (!response) co_return std::nullopt;
    co_return response->header("ETag").value_or("");
}

Async<std::optional<std::string>> Bucket::putObject(std::string key, RequestBody body, ObjectHeaders headers,
                                                    std::optional<WriteCondition> condition) {
    auto requestHeaders = headers.requestHeaders();
    if (condition) requestHeaders.merge(condition->requestHeaders());
    std::exception_ptr failure;
    try {
        const auto response = co_await send({.method = "PUT",
                                             .key = key,
                                             .headers = std::move(requestHeaders),
                                             .body = std::move(body),
                                             .contentMD5 = true});
        co_return response.header("ETag");
    } catch (...) {
        failure = std::current_exception();
    }
    // An object that vanished since its ETag was read fails "if-match" with 404 on S3 and 412
    // on R2: either way the condition was refused.
    const std::optional<int> status = statusCode(failure);
    const bool vanished =
        status == 404 && condition && std::holds_alternative<WriteCondition::Unchanged>(condition->value);
    if (condition && (status == 412 || vanished)) throw QuarloError::conflict(key);
    std::rethrow_exception(integrityError(failure, key));
}

Async<void> Bucket::deleteObject(std::string key) { co_await send({.method = "DELETE", .key = std::move(key)}); }

Async<std::vector<std::string>> Bucket::firstKeys(std::string prefix) {
    const auto page = co_await listPage(std::move(prefix), std::nullopt, std::nullopt, RetryPolicy{0, {}});
    co_return keys(page.objects);
}

} // namespace QuarloCore
