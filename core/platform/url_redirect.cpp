#include "platform/url_redirect.h"

#include "platform/url_error.h"
#include "platform/url_target.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace QuarloCore::Http {

using Code = UrlError::Code;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool followsAnswer(int status, const std::optional<std::string>& location) {
    return isRedirectStatus(status) && location.has_value();
}

UrlRequest redirectedRequest(const UrlRequest& request, int status, const std::string& location) {
    const Target from = parseTarget(request.url);
    // The addresses of a redirection can carry signatures: errors name hosts only.
    const auto base = boost::urls::parse_absolute_uri(request.url);
    const auto reference = boost::urls::parse_uri_reference(location);
    if (!base || !reference)
        throw UrlError(Code::badURL, "The redirection from " + from.host + " does not lead to an address.");
    boost::urls::url resolved;
    if (const auto result = boost::urls::resolve(*base, *reference, resolved); !result)
        throw UrlError(Code::badURL, "The redirection from " + from.host + " does not lead to an address.");
    resolved.remove_fragment();

    UrlRequest next = request;
    next.url = std::string(resolved.buffer());
    const Target to = parseTarget(next.url);
    if (from.secure && !to.secure)
        throw UrlError(Code::appTransportSecurityRequiresSecureConnection,
                       "The redirection from " + from.host + " to " + to.host + " leaves https for http.");

    const bool becomesGet =
        status == 303 ? request.method != "HEAD" : (status == 301 || status == 302) && request.method == "POST";
    if (becomesGet) {
        next.method = "GET";
        next.body.clear();
        next.headers.remove("Content-Length");
        next.headers.remove("Content-Type");
    }
    if (to.poolKey != from.poolKey) {
        next.headers.remove("Authorization");
        next.headers.remove("Host");
    }
    return next;
}

} // namespace QuarloCore::Http
