#include "platform/url_error.h"

namespace QuarloCore {

UrlError::UrlError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {
    text_ = std::string(toString(code_)) + " (" + std::to_string(static_cast<int>(code_)) + ")";
    if (!detail_.empty()) text_ += ": " + detail_;
}

const char* toString(UrlError::Code code) {
    using Code = UrlError::Code;
    switch (code) {
    case Code::unknown: return "unknown";
    case Code::cancelled: return "cancelled";
    case Code::badURL: return "badURL";
    case Code::timedOut: return "timedOut";
    case Code::unsupportedURL: return "unsupportedURL";
    case Code::cannotFindHost: return "cannotFindHost";
    case Code::cannotConnectToHost: return "cannotConnectToHost";
    case Code::networkConnectionLost: return "networkConnectionLost";
    case Code::dnsLookupFailed: return "dnsLookupFailed";
    case Code::httpTooManyRedirects: return "httpTooManyRedirects";
    case Code::resourceUnavailable: return "resourceUnavailable";
    case Code::notConnectedToInternet: return "notConnectedToInternet";
    case Code::badServerResponse: return "badServerResponse";
    case Code::cannotDecodeRawData: return "cannotDecodeRawData";
    case Code::cannotParseResponse: return "cannotParseResponse";
    case Code::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
    case Code::requestBodyStreamExhausted: return "requestBodyStreamExhausted";
    case Code::appTransportSecurityRequiresSecureConnection: return "appTransportSecurityRequiresSecureConnection";
    case Code::cannotCreateFile: return "cannotCreateFile";
    case Code::cannotOpenFile: return "cannotOpenFile";
    case Code::cannotWriteToFile: return "cannotWriteToFile";
    case Code::secureConnectionFailed: return "secureConnectionFailed";
    case Code::serverCertificateHasBadDate: return "serverCertificateHasBadDate";
    case Code::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case Code::serverCertificateHasUnknownRoot: return "serverCertificateHasUnknownRoot";
    }
    return "unknown";
}

} // namespace QuarloCore
