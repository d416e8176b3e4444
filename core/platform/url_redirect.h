// The redirections that a session follows for a request that asks for it, by the rules of the
// platform's HTTP clients: which answers are followed, where they lead, with which method and
// headers, and which are refused.
#pragma once

#include "platform/url_session.h"

#include <optional>
#include <string>

namespace QuarloCore::Http {

// 301, 302, 303, 307 and 308.
bool isRedirectStatus(int status);

// Whether the answer with this status and Location is followed (a redirection status with a
// Location), or returned to the caller as it is.
bool followsAnswer(int status, const std::optional<std::string>& location);

// The request that follows an answer that `followsAnswer` accepts: the Location resolved
// against the request's address, without a fragment. 303, and 301 or 302 to a POST, go on as a
// GET without a body (a HEAD stays a HEAD); 307 and 308 keep the method and body. On another
// origin (scheme, host or port) the "Authorization" and "Host" fields are left out. Throws
// UrlError badURL for a Location that is no address, unsupportedURL for one that is not http or
// https, and appTransportSecurityRequiresSecureConnection for one that leaves https for http.
UrlRequest redirectedRequest(const UrlRequest& request, int status, const std::string& location);

} // namespace QuarloCore::Http
