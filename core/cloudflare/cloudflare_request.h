// One call to the Cloudflare API v4 and its decoded answer.
#pragma once

#include "foundation/multipart_form.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const QueryItem&) const = default;
};

struct CloudflareRequest {
    enum class Method { get, post, put, patch, delete_ };

    struct Body {
        struct Json {
            Bytes data;
            bool operator==(const Json&) const = default;
        };
        struct Multipart {
            MultipartForm form;
            bool operator==(const Multipart&) const = default;
        };
        std::variant<Json, Multipart> value;

        // An already encoded JSON document.
        static Body json(Bytes data) { return Body{Json{std::move(data)}}; }
        // Written with writeJson (sorted keys, "/" unescaped).
        static Body json(const boost::json::value& document);
        static Body multipart(MultipartForm form) { return Body{Multipart{std::move(form)}}; }
        bool operator==(const Body&) const = default;
    };

    struct Credential {
        struct ApiToken {
            bool operator==(const ApiToken&) const = default;
        };
        struct Bearer {
            std::string value;
            bool operator==(const Bearer&) const = default;
        };
        std::variant<ApiToken, Bearer> value;

        // The client's own token.
        static Credential apiToken() { return Credential{ApiToken{}}; }
        static Credential bearer(std::string value) { return Credential{Bearer{std::move(value)}}; }
        bool operator==(const Credential&) const = default;
    };

    Method method = Method::get;
    // Segments below the base URL, not encoded.
    std::vector<std::string> path;
    std::vector<QueryItem> query;
    std::optional<Body> body;
    Credential credential = Credential::apiToken();
    bool isIdempotent = true;

    bool operator==(const CloudflareRequest&) const = default;

    // A request with the client's own token.
    static CloudflareRequest make(Method method, std::vector<std::string> path, std::vector<QueryItem> query = {},
                                  std::optional<Body> body = std::nullopt, bool isIdempotent = true) {
        return {method, std::move(path), std::move(query), std::move(body), Credential::apiToken(), isIdempotent};
    }

    // The path elements joined with "/", unencoded, without a leading "/".
    std::string joinedPath() const;
};

// "GET", "POST", "PUT", "PATCH", "DELETE".
const char* toString(CloudflareRequest::Method method);

// The envelope's "result_info"; each field read only when present.
struct CloudflareResultInfo {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> perPage;
    std::optional<std::int64_t> totalPages;
    std::optional<std::string> cursor;
    std::optional<std::int64_t> totalCount;
    bool operator==(const CloudflareResultInfo&) const = default;

    static CloudflareResultInfo fromJson(const boost::json::value& value);
};

template <class T>
struct CloudflareResponse {
    int status = 0;
    // Absent without a body, or when the envelope's "result" is missing or null.
    std::optional<T> result;
    std::optional<CloudflareResultInfo> info;
};

// The result of calls whose result is not read; decodes from any JSON value.
struct IgnoredResult {
    bool operator==(const IgnoredResult&) const = default;
    static IgnoredResult fromJson(const boost::json::value&) { return {}; }
};

} // namespace QuarloCore
