#include "foundation/file_downloader.h"

#include "foundation/quarlo_error.h"
#include "platform/crypto.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace QuarloCore {

namespace {

// Where the body is written while it arrives: beside the destination, so that putting it in
// place is a rename.
std::filesystem::path temporaryFile(const std::filesystem::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + "." + randomUUID() + ".download");
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

UrlRequest outsideGetRequest(const boost::urls::url& url) {
    UrlRequest request;
    request.method = "GET";
    request.url = std::string(url.buffer());
    request.timeout = std::chrono::seconds(60);
    request.maxRedirects = UrlRequest::outsideRedirects;
    return request;
}

RetryPolicy FileDownloader::defaultRetryPolicy() {
    RetryPolicy policy;
    policy.maxRetries = 3;
    policy.delay = std::chrono::seconds(1);
    return policy;
}

FileDownloader::FileDownloader(UrlSessionOptions configuration)
    : FileDownloader(std::move(configuration), defaultRetryPolicy()) {}

FileDownloader::FileDownloader(UrlSessionOptions configuration, RetryPolicy retryPolicy)
    : session_(UrlSession::make(std::move(configuration))), retryPolicy_(retryPolicy) {}

// Downloads still running keep the session; it closes its idle connections now.
FileDownloader::~FileDownloader() { session_->invalidate(); }

Async<DownloadedFile> FileDownloader::download(boost::urls::url url, std::filesystem::path destination,
                                               std::optional<std::uint64_t> estimatedBytes,
                                               std::function<void(std::optional<double>)> onProgress) {
    const std::shared_ptr<UrlSession> session = session_;
    const RetryPolicy policy = retryPolicy_;
    co_return co_await withRetries(policy,
                                   [&] { return downloadOnce(session, url, destination, estimatedBytes, onProgress); });
}

Async<DownloadedFile> FileDownloader::downloadOnce(std::shared_ptr<UrlSession> session, boost::urls::url url,
                                                   std::filesystem::path destination,
                                                   std::optional<std::uint64_t> estimatedBytes,
                                                   std::function<void(std::optional<double>)> onProgress) {
    co_await checkCancellation();
    UrlRequest request = outsideGetRequest(url);
    const std::filesystem::path temporary = temporaryFile(destination);
    auto progress = [estimatedBytes, onProgress](std::uint64_t written, std::int64_t expected) {
        if (onProgress) onProgress(Delegate::progress(written, expected, estimatedBytes));
    };
    UrlDownload answer;
    std::exception_ptr failure;
    try {
        answer = co_await session->download(std::move(request), temporary, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<DownloadedFile> downloaded;
    if (!failure) {
        try {
            downloaded = Delegate::finish(Delegate::host(url), answer, temporary, destination);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    removeQuietly(temporary); // gone already when it was put in place
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*downloaded);
}

std::optional<double> FileDownloader::Delegate::progress(std::uint64_t written, std::int64_t expected,
                                                         std::optional<std::uint64_t> estimatedBytes) {
    double total;
    if (expected >= 1)
        total = static_cast<double>(expected);
    else if (estimatedBytes)
        total = static_cast<double>(*estimatedBytes);
    else
        return std::nullopt;
    return std::min(static_cast<double>(written) / std::max(total, 1.0), 1.0);
}

std::optional<std::uint64_t> FileDownloader::Delegate::announcedLength(const UrlDownload& answer) {
    if (answer.expectedLength < 1) return std::nullopt;
    // A decoded body is not as long as the encoded one that was announced.
    if (answer.headers.get("Content-Encoding")) return std::nullopt;
    return static_cast<std::uint64_t>(answer.expectedLength);
}

DownloadedFile FileDownloader::Delegate::finish(const std::string& host, const UrlDownload& answer,
                                                const std::filesystem::path& temporary,
                                                const std::filesystem::path& destination) {
    if (answer.status < 200 || answer.status > 299) throw QuarloError::download(host, answer.status);
    std::filesystem::remove(destination);
    std::filesystem::rename(temporary, destination);
    const std::uint64_t size = std::filesystem::file_size(destination);
    if (const auto announced = announcedLength(answer); announced && *announced != size) {
        removeQuietly(destination);
        throw QuarloError::incompleteDownload(host, size, *announced);
    }
    return DownloadedFile{destination, size, answer.suggestedFileName};
}

std::string FileDownloader::Delegate::host(const boost::urls::url& url) {
    if (!url.has_authority() || url.encoded_host().empty()) return "the server";
    return std::string(url.encoded_host());
}

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::DownloadedFile>::operator()(const QuarloCore::DownloadedFile& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.url.native());
    boost::hash_combine(seed, value.byteCount);
    boost::hash_combine(seed, value.suggestedFileName ? *value.suggestedFileName : std::string());
    boost::hash_combine(seed, value.suggestedFileName.has_value());
    return seed;
}
