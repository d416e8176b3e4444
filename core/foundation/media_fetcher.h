// Reads a published media file over HTTP into memory, whole or one byte range of it.
#pragma once

#include "platform/coroutine.h"
#include "platform/url_session.h"

#include <boost/url/url.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace QuarloCore {

class MediaFetcher {
public:
    // Offsets first (inclusive) to end (exclusive), first < end, both below 2^63.
    struct Range {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        bool operator==(const Range&) const = default;
    };

    virtual ~MediaFetcher() = default;
    // The whole file without a range, else exactly end − first bytes from offset first.
    virtual Async<Bytes> data(boost::urls::url url, std::optional<Range> range) = 0;
};

// The live fetcher over a session of its own; any number of fetches may run at once.
class URLSessionMediaFetcher final : public MediaFetcher {
public:
    explicit URLSessionMediaFetcher(UrlSessionOptions configuration);
    ~URLSessionMediaFetcher() override;
    URLSessionMediaFetcher(const URLSessionMediaFetcher&) = delete;
    URLSessionMediaFetcher& operator=(const URLSessionMediaFetcher&) = delete;

    // Follows redirections as the platform's client does (UrlRequest::maxRedirects); the
    // messages name `url`. Throws QuarloError::status for an answer that the table of accepted answers refuses (a
    // 206 without a range, a body of the wrong length, any other status), the HTTP client's
    // UrlError and CancellationError unchanged. Never retries.
    Async<Bytes> data(boost::urls::url url, std::optional<Range> range) override;

    // The "Range" header value: "bytes=" + first + "-" + (end − 1).
    static std::string rangeHeader(const Range& range);
    // The bytes an answer gives for the request, or the QuarloError::status it is refused with.
    static Bytes accepted(const std::string& url, const std::optional<Range>& range, const UrlResponse& response);

private:
    std::shared_ptr<UrlSession> session_;
};

} // namespace QuarloCore
