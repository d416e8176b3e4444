// The errors of the HTTP client, with the URL error codes of the system's URL loading system.
#pragma once

#include <exception>
#include <string>

namespace QuarloCore {

class UrlError : public std::exception {
public:
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        cannotDecodeRawData = -1015,
        cannotParseResponse = -1017,
        requestBodyStreamExhausted = -1021,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotWriteToFile = -3003,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
    };

    UrlError(Code code, std::string detail = {});

    Code code() const { return code_; }
    // What the platform reported (a socket error, a TLS alert), without any secret.
    const std::string& detail() const { return detail_; }
    // "NSURLErrorDomain" stands for the URL loading system's error domain in error lines.
    static constexpr const char* domain = "NSURLErrorDomain";

    const char* what() const noexcept override { return text_.c_str(); }
    std::string description() const { return text_; }

private:
    Code code_;
    std::string detail_;
    std::string text_;
};

// The name of a code, such as "timedOut".
const char* toString(UrlError::Code code);

} // namespace QuarloCore
