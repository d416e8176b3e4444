#include "platform/url_error.h"

namespace QuarloCore {

UrlError::UrlError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {
    text_ = std::string(toString(code_)) + " (" + std::to_string(static_cast<int>(code_)) + ")";
    if (!detail_.empty()) text_ += ": " + detail_;
}

std::string userDescription(UrlError::Code code) {
    using Code = UrlError::Code;
    switch (code) {
    case Code::cancelled: return "The request was cancelled.";
    case Code::badURL:
    case Code::unsupportedURL: return "The address is not valid.";
    case Code::timedOut: return "The request timed out. Check this computer\u2019s Internet connection and try again.";
    case Code::cannotFindHost:
    case Code::dnsLookupFailed:
        return "A server with the specified host name could not be found. Check this computer\u2019s Internet "
               "connection and the host name, and try again.";
    case Code::cannotConnectToHost: return "Could not connect to the server. Try again later.";
    case Code::networkConnectionLost: return "The network connection was lost. Try again.";
    case Code::notConnectedToInternet: return "This computer is not connected to the Internet.";
    case Code::httpTooManyRedirects: return "The server redirected the request too many times.";
    case Code::resourceUnavailable: return "The server\u2019s answer is not available.";
    case Code::badServerResponse:
    case Code::cannotDecodeRawData:
    case Code::cannotParseResponse: return "The server returned an answer that cannot be read. Try again later.";
    case Code::dataLengthExceedsMaximum: return "The server\u2019s answer is too large.";
    case Code::requestBodyStreamExhausted: return "The request could not be sent whole. Try again.";
    case Code::appTransportSecurityRequiresSecureConnection: return "The server does not offer a secure connection.";
    case Code::cannotCreateFile:
    case Code::cannotOpenFile:
    case Code::cannotWriteToFile: return "The downloaded file could not be written.";
    case Code::secureConnectionFailed:
        return "A secure connection to the server cannot be made. Check this computer\u2019s date and network, "
               "and try again.";
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasUnknownRoot:
        return "The server\u2019s certificate is not valid, so the connection to it is not safe.";
    case Code::unknown: break;
    }
    return "A network error occurred. Try again.";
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
