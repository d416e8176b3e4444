#include "cloudflare/cloudflare_api.h"

#include "foundation/text_reading.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <boost/url/parse.hpp>

#include <ostream>
#include <stdexcept>

namespace QuarloCore {
namespace {

constexpr std::chrono::seconds requestTimeout{60};

// Every byte but the characters of CloudflareAPI::pathCharacters as "%" and two upper-case
// hexadecimal digits: the bucket API's encoding with "/" encoded too.
std::string percentEncoded(std::string_view text) { return SigV4::uriEncode(text, /*encodeSlash=*/true); }

bool isValidUTF8(std::string_view text) { return decodeUTF8Lossy(asBytes(text)) == text; }

std::vector<CloudflareError::Message> envelopeErrors(const json::object& envelope) {
    const json::value* errors = CloudflareJson::present(envelope, "errors");
    if (!errors || !errors->is_array()) return {};
    std::vector<CloudflareError::Message> messages;
    for (const auto& element : errors->get_array()) {
        if (!element.is_object()) return {};
        const auto& object = element.get_object();
        CloudflareError::Message message;
        if (const json::value* code = CloudflareJson::present(object, "code")) {
            try {
                message.code = CloudflareJson::integer(*code);
            } catch (const JsonDecodingError&) {
                message.code = std::nullopt;
            }
        }
        if (const json::value* text = CloudflareJson::present(object, "message"); text && text->is_string())
            message.message = std::string(text->get_string());
        messages.push_back(std::move(message));
    }
    return messages;
}

bool isRateLimit(const std::exception_ptr& failure) {
    const auto* error = errorAs<CloudflareError>(failure);
    return error && error->status == 429 && error->isRetryable();
}

} // namespace

const boost::urls::url& CloudflareAPI::defaultBaseURL() {
    static const boost::urls::url url(boost::urls::parse_uri("https://api.cloudflare.com/client/v4").value());
    return url;
}

CloudflareAPI::CloudflareAPI(std::string token, std::shared_ptr<UrlSession> session, boost::urls::url baseURL)
    : token_(std::move(token)), session_(std::move(session)), baseURL_(std::move(baseURL)) {}

std::string CloudflareAPI::description() const { return "CloudflareAPI(" + std::string(baseURL_.buffer()) + ")"; }

std::ostream& operator<<(std::ostream& out, const CloudflareAPI& api) { return out << api.description(); }

boost::urls::url CloudflareAPI::url(const CloudflareRequest& request) const {
    if (!baseURL_.has_scheme() || !baseURL_.has_authority())
        throw QuarloError::config("“" + std::string(baseURL_.buffer()) + "” is not a valid API URL");
    std::string path(baseURL_.encoded_path());
    if (!path.empty() && path.back() == '/') path.pop_back();
    for (const auto& element : request.path) {
        if (element.empty() || element == "." || element == ".." || !isValidUTF8(element))
            throw QuarloError::config("“" + element + "” is not a valid part of an API path");
        path += '/';
        path += percentEncoded(element);
    }
    boost::urls::url url = baseURL_;
    url.remove_fragment();
    url.set_encoded_path(path);
    if (request.query.empty()) {
        url.remove_query();
    } else {
        std::string query;
        for (const auto& item : request.query) {
            if (!query.empty()) query += '&';
            query += percentEncoded(item.name);
            if (item.value) query += "=" + percentEncoded(*item.value);
        }
        url.set_encoded_query(query);
    }
    return url;
}

UrlRequest CloudflareAPI::urlRequest(const CloudflareRequest& request) const {
    UrlRequest http;
    http.method = toString(request.method);
    http.url = std::string(url(request).buffer());
    http.timeout = requestTimeout;
    const auto* bearer = std::get_if<CloudflareRequest::Credential::Bearer>(&request.credential.value);
    http.headers.set("Authorization", "Bearer " + (bearer ? bearer->value : token_));
    http.headers.set("Accept", "application/json");
    if (request.body) {
        if (const auto* json = std::get_if<CloudflareRequest::Body::Json>(&request.body->value)) {
            http.headers.set("Content-Type", "application/json");
            http.body = json->data;
        } else {
            const auto& form = std::get<CloudflareRequest::Body::Multipart>(request.body->value).form;
            http.headers.set("Content-Type", form.contentType());
            http.body = form.encoded();
        }
    }
    return http;
}

Async<UrlResponse> CloudflareAPI::perform(const CloudflareRequest& request) const {
    co_return co_await session_->send(urlRequest(request));
}

Async<CloudflareAPI::Answer> CloudflareAPI::attempt(const CloudflareRequest& request) const {
    UrlResponse http = co_await perform(request);
    co_return decodeResponse(request, std::move(http));
}

CloudflareAPI::Answer CloudflareAPI::decodeResponse(const CloudflareRequest& request, UrlResponse http) {
    const int status = http.status;
    const bool success = status >= 200 && status <= 299;
    Answer answer{{status, std::nullopt, std::nullopt}, std::move(http.headers)};
    if (success && http.body.empty()) return answer;

    json::value document;
    bool isEnvelope = false;
    try {
        document = parseJson(std::string_view(reinterpret_cast<const char*>(http.body.data()), http.body.size()));
        isEnvelope = document.is_object() && document.get_object().contains("success") &&
                     document.get_object().at("success").is_bool();
    } catch (const std::invalid_argument&) {
        isEnvelope = false;
    }
    if (!isEnvelope)
        throw CloudflareError(request, status, answer.headers, {{std::nullopt, unreadableBodyMessage(http.body)}});

    const auto& envelope = document.get_object();
    if (!success || !envelope.at("success").get_bool())
        throw CloudflareError(request, status, answer.headers, envelopeErrors(envelope));

    try {
        if (const json::value* result = CloudflareJson::present(envelope, "result")) answer.response.result = *result;
        answer.response.info = CloudflareJson::optionalField(
            envelope, "result_info", [](const json::value& v) { return CloudflareResultInfo::fromJson(v); });
    } catch (const JsonDecodingError& error) {
        throwResultForm(request, answer, error);
    }
    return answer;
}

void CloudflareAPI::throwResultForm(const CloudflareRequest& request, const Answer& answer,
                                    const JsonDecodingError& error) {
    throw CloudflareError(request, answer.response.status, answer.headers,
                          {{std::nullopt, "the result has an unexpected form: " + error.description()}});
}

bool CloudflareAPI::hasNextPage(const std::optional<CloudflareResultInfo>& info, int page, std::size_t count,
                                std::size_t read) {
    if (!info || count == 0) return false;
    if (info->totalPages) return page < *info->totalPages;
    const std::int64_t perPage = info->perPage.value_or(pageSize);
    if (perPage <= 0 || static_cast<std::int64_t>(count) < perPage) return false;
    return !info->totalCount || static_cast<std::int64_t>(read) < *info->totalCount;
}

Async<CloudflareAPI::Answer> CloudflareAPI::sendEnvelope(CloudflareRequest request) const {
    RetryCondition condition;
    if (!request.isIdempotent) condition = isRateLimit;
    co_return co_await withRetries(
        retryPolicy_, [this, &request] { return attempt(request); }, condition);
}

Async<Bytes> CloudflareAPI::sendRaw(CloudflareRequest request) const {
    co_return co_await withRetries(retryPolicy_, [this, &request]() -> Async<Bytes> {
        UrlResponse http = co_await perform(request);
        const int status = http.status;
        if (status >= 200 && status <= 299) co_return std::move(http.body);
        // Read like any other answer, which always fails for one that is not a success.
        decodeResponse(request, std::move(http));
        throw CloudflareError(request, status, HttpHeaders{}, {});
    });
}

} // namespace QuarloCore
