// Downloads one file from a web address to a local file: streamed to disk, with progress, the
// status and announced-length checks, and the whole download repeated on transient failures.
#pragma once

#include "foundation/retry.h"
#include "platform/coroutine.h"
#include "platform/url_session.h"

#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QuarloCore {

struct DownloadedFile {
    std::filesystem::path url;   // the destination the caller gave
    std::uint64_t byteCount = 0; // the size on disk once in place
    std::optional<std::string> suggestedFileName;
    bool operator==(const DownloadedFile&) const = default;
};

// The GET of a file at an outside address (a download, a published media file): given up after
// 60 s without a byte, following its redirections as the platform's client does.
UrlRequest outsideGetRequest(const boost::urls::url& url);

// Shared by every task that downloads through it; several downloads may run at once.
class FileDownloader {
public:
    // Three retries with a delay of 1 s.
    static RetryPolicy defaultRetryPolicy();

    // The session is the downloader's own, made from a copy of `configuration`.
    explicit FileDownloader(UrlSessionOptions configuration);
    FileDownloader(UrlSessionOptions configuration, RetryPolicy retryPolicy);
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    const RetryPolicy& retryPolicy() const { return retryPolicy_; }

    // Downloads `url` to `destination` (its folder must exist; a file there is replaced),
    // following its redirections as the platform's client does (UrlRequest::maxRedirects);
    // errors name the host of `url`, not of a later hop.
    // `onProgress` gets the fraction written, from the announced length, else from
    // `estimatedBytes`, else none; it is called from any thread. Throws QuarloError::download
    // for a status outside 200 to 299, QuarloError::incompleteDownload when the size on disk
    // differs from the announced length, the HTTP client's UrlError, the file system's
    // std::filesystem::filesystem_error, and CancellationError.
    Async<DownloadedFile> download(boost::urls::url url, std::filesystem::path destination,
                                   std::optional<std::uint64_t> estimatedBytes,
                                   std::function<void(std::optional<double>)> onProgress);

    // What happens to one answer, apart from the transfer.
    struct Delegate {
        // The fraction after `written` bytes: of the announced total when there is one (at least
        // 1), else of the estimate (a total below 1 counts as 1, a fraction above 1 is 1), else none.
        static std::optional<double> progress(std::uint64_t written, std::int64_t expected,
                                              std::optional<std::uint64_t> estimatedBytes);
        // The Content-Length, or none when it is below 1 or the answer carries "Content-Encoding".
        static std::optional<std::uint64_t> announcedLength(const UrlDownload& answer);
        // Checks the status, puts `temporary` at `destination` (replacing a file there) and
        // checks its size against the announced length.
        static DownloadedFile finish(const std::string& host, const UrlDownload& answer,
                                     const std::filesystem::path& temporary, const std::filesystem::path& destination);
        // The percent-encoded host of the address, "the server" when it has none.
        static std::string host(const boost::urls::url& url);
    };

private:
    static Async<DownloadedFile> downloadOnce(std::shared_ptr<UrlSession> session, boost::urls::url url,
                                              std::filesystem::path destination,
                                              std::optional<std::uint64_t> estimatedBytes,
                                              std::function<void(std::optional<double>)> onProgress);

    std::shared_ptr<UrlSession> session_;
    RetryPolicy retryPolicy_;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::DownloadedFile> {
    std::size_t operator()(const QuarloCore::DownloadedFile& value) const noexcept;
};
