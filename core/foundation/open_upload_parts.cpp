#include "foundation/open_upload_parts.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/date_format.h"

#include <algorithm>

namespace QuarloCore {

std::optional<std::chrono::system_clock::time_point> storageTime(const std::string& text) {
    for (const char* pattern : {"yyyy-MM-dd'T'HH:mm:ss.SSSX", "yyyy-MM-dd'T'HH:mm:ssX"})
        if (const auto date = parseDate(text, pattern, "en_US_POSIX", "GMT")) return systemTime(*date);
    return std::nullopt;
}

OpenUploadParts::Page OpenUploadParts::parsePage(const Bytes& answer) {
    // The storage API names the root "ListPartsResult"; some servers of it (moto among them)
    // answer with "ListPartsResponse".
    const auto parsed = [&] {
        try {
            return Bucket::xmlRoot(answer, "ListPartsResult");
        } catch (const QuarloError&) {
            return Bucket::xmlRoot(answer, "ListPartsResponse");
        }
    }();
    Page page;
    for (const auto& part : Bucket::xmlChildren(parsed.root, "Part"))
        if (const auto text = Bucket::xmlChildText(part, "LastModified"))
            if (const auto stored = storageTime(*text))
                page.lastStored = std::max(page.lastStored.value_or(*stored), *stored);
    if (Bucket::xmlChildText(parsed.root, "IsTruncated") == "true") {
        auto marker = Bucket::xmlChildText(parsed.root, "NextPartNumberMarker");
        if (!marker || marker->empty())
            throw QuarloError::status(200, "truncated part listing has no NextPartNumberMarker");
        page.next = std::move(marker);
    }
    return page;
}

Async<std::optional<std::chrono::system_clock::time_point>> OpenUploadParts::lastStored(std::shared_ptr<Bucket> bucket,
                                                                                        MultipartUpload upload) {
    std::optional<std::chrono::system_clock::time_point> last;
    std::optional<std::string> marker;
    for (std::size_t pages = 1;; ++pages) {
        if (pages > bucket->listPageLimit())
            throw QuarloError::status(200, "the part listing of “" + upload.key + "” goes on past " +
                                               std::to_string(bucket->listPageLimit()) + " pages");
        std::vector<SigV4::QueryItem> query{{"uploadId", upload.uploadID}};
        if (marker) query.push_back({"part-number-marker", *marker});
        const auto response = co_await bucket->send({.method = "GET", .key = upload.key, .query = std::move(query)});
        Page page = parsePage(response.body);
        if (page.lastStored) last = std::max(last.value_or(*page.lastStored), *page.lastStored);
        if (!page.next || page.next == marker) break;
        marker = std::move(page.next);
    }
    co_return last;
}

} // namespace QuarloCore
