#include "cloudflare/cloudflare_request.h"

#include "cloudflare/cloudflare_json.h"
#include "platform/json.h"

namespace QuarloCore {

CloudflareRequest::Body CloudflareRequest::Body::json(const boost::json::value& document) {
    const std::string text = writeJson(document);
    return json(Bytes(text.begin(), text.end()));
}

std::string CloudflareRequest::joinedPath() const {
    std::string joined;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) joined += '/';
        joined += path[i];
    }
    return joined;
}

const char* toString(CloudflareRequest::Method method) {
    switch (method) {
    case CloudflareRequest::Method::get: return "GET";
    case CloudflareRequest::Method::post: return "POST";
    case CloudflareRequest::Method::put: return "PUT";
    case CloudflareRequest::Method::patch: return "PATCH";
    case CloudflareRequest::Method::delete_: return "DELETE";
    }
    return "GET";
}

CloudflareResultInfo CloudflareResultInfo::fromJson(const boost::json::value& value) {
    using namespace CloudflareJson;
    const auto& o = object(value);
    return {optionalInteger(o, "page"), optionalInteger(o, "per_page"), optionalInteger(o, "total_pages"),
            optionalString(o, "cursor"), optionalInteger(o, "total_count")};
}

} // namespace QuarloCore
