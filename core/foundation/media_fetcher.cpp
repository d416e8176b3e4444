#include "foundation/media_fetcher.h"

#include "foundation/file_downloader.h"
#include "foundation/quarlo_error.h"
#include "foundation/status_detail.h"
#include "platform/log.h"

#include <algorithm>

namespace QuarloCore {

namespace {

constexpr std::uint64_t mediaFileLimit = 1024ull * 1024 * 1024;

// A failed fetch, told in words; the log keeps the address and the status.
QuarloError failed(int status, std::string detail) {
    QuarloError failure = QuarloError::status(status, std::move(detail));
    Log::info("library", statusDetail(*failure.as<QuarloError::Status>()));
    return failure;
}

QuarloError wrongLength(int status, const std::string& url, std::size_t received) {
    return failed(status, "GET " + url + " gave " + std::to_string(received) + " bytes, not the requested range");
}

} // namespace

URLSessionMediaFetcher::URLSessionMediaFetcher(UrlSessionOptions configuration)
    : session_(UrlSession::make(std::move(configuration))) {}

// Fetches still running keep the session; it closes its idle connections now.
URLSessionMediaFetcher::~URLSessionMediaFetcher() { session_->invalidate(); }

std::string URLSessionMediaFetcher::rangeHeader(const Range& range) {
    return "bytes=" + std::to_string(range.first) + "-" + std::to_string(range.end - 1);
}

Async<Bytes> URLSessionMediaFetcher::data(boost::urls::url url, std::optional<Range> range) {
    const std::shared_ptr<UrlSession> session = session_;
    co_await checkCancellation();
    UrlRequest request = outsideGetRequest(url);
    // Published media files are chunks of at most 256 MiB; a range asks for its own length.
    request.maxResponseBytes = std::max<std::uint64_t>(mediaFileLimit, range ? range->end - range->first : 0);
    if (range) request.headers.set("Range", rangeHeader(*range));
    const UrlResponse response = co_await session->send(std::move(request));
    co_return accepted(std::string(url.buffer()), range, response);
}

Bytes URLSessionMediaFetcher::accepted(const std::string& url, const std::optional<Range>& range,
                                       const UrlResponse& response) {
    const int status = response.status;
    const std::size_t received = response.body.size();
    if (!range) {
        if (status == 200) return response.body;
        if (status == 206) throw wrongLength(206, url, received);
        throw failed(status, "GET " + url);
    }
    const std::uint64_t wanted = range->end - range->first;
    if (status == 206) {
        if (received == wanted) return response.body;
        throw wrongLength(206, url, received);
    }
    if (status == 200) {
        // The server sent the whole file.
        if (received >= range->end)
            return Bytes(response.body.begin() + static_cast<std::ptrdiff_t>(range->first),
                         response.body.begin() + static_cast<std::ptrdiff_t>(range->end));
        throw wrongLength(200, url, received);
    }
    throw failed(status, "GET " + url);
}

} // namespace QuarloCore
