// The errors of the HTTP client, with the URL error codes of the system's URL loading system.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace QuarloCore {

// What carried one request, finished or failed.
struct ConnectionFacts {
    std::optional<std::string> protocolName; // "http/1.1"
    bool isReusedConnection = false;
    bool isProxyConnection = false; // no proxies are used
    std::optional<std::string> remoteAddress;
    std::optional<std::uint16_t> remotePort;
    std::int64_t requestBodyBytesSent = 0;
    std::int64_t requestHeaderBytesSent = 0;
    std::int64_t responseHeaderBytesReceived = 0;
    std::int64_t responseBodyBytesReceived = 0;
    std::chrono::nanoseconds connectDuration{};          // zero on a reused connection
    std::chrono::nanoseconds secureConnectionDuration{}; // the TLS handshake
    std::chrono::nanoseconds totalDuration{};

    bool operator==(const ConnectionFacts&) const = default;
};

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
        dataLengthExceedsMaximum = -1103,
        requestBodyStreamExhausted = -1021,
        appTransportSecurityRequiresSecureConnection = -1022,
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

    // What is known of the connection of a request that failed in transport; none for a
    // request that never started.
    const std::optional<ConnectionFacts>& facts() const { return facts_; }
    void setFacts(ConnectionFacts facts) { facts_ = std::move(facts); }

private:
    Code code_;
    std::string detail_;
    std::string text_;
    std::optional<ConnectionFacts> facts_;
};

// The name of a code, such as "timedOut".
const char* toString(UrlError::Code code);
// What a person reads for a failure of that code, in words ("The request timed out."); the
// description() with the code and the platform's detail is for the logs.
std::string userDescription(UrlError::Code code);

} // namespace QuarloCore
