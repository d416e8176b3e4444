// Listing, batch deletion, copy and multipart uploads.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/async_stream.h"
#include "platform/tasks.h"

#include <algorithm>
#include <map>

namespace QuarloCore {

namespace {

std::string answerText(const UrlResponse& response) { return decodeUTF8Lossy(response.body); }

void throwIfErrorDocument(const UrlResponse& response) {
    auto text = answerText(response);
    if (text.find("<Error>") != std::string::npos) throw QuarloError::status(200, std::move(text));
}

// A listing that never ends (each page truncated, with a new token or marker) is refused
// before its page number `page` when that is past the bucket's limit.
void checkPageCount(const Bucket& bucket, std::size_t page, const std::string& prefix) {
    if (page > bucket.listPageLimit())
        throw QuarloError::status(200, "the listing of \u201C" + prefix + "\u201D goes on past " +
                                           std::to_string(bucket.listPageLimit()) + " pages");
}

template <class T>
Async<void> drain(std::shared_ptr<AsyncStream<T>> stream, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) co_await stream->next();
}

} // namespace

Bucket::ListPage Bucket::ListPage::clipped(ListPage page, const std::optional<std::string>& through) {
    if (!through) return page;
    const auto before = page.objects.size();
    std::erase_if(page.objects, [&](const ListedObject& object) { return keyLess(*through, object.key); });
    if (page.objects.size() != before) page.nextToken.reset();
    return page;
}

std::vector<Bucket::ListRange> Bucket::ListRange::ranges(std::vector<std::string> splitKeys) {
    std::sort(splitKeys.begin(), splitKeys.end(),
              [](const std::string& a, const std::string& b) { return keyLess(a, b); });
    splitKeys.erase(std::unique(splitKeys.begin(), splitKeys.end()), splitKeys.end());
    std::vector<ListRange> ranges;
    std::optional<std::string> start;
    for (auto& key : splitKeys) {
        ranges.push_back(ListRange{start, key});
        start = std::move(key);
    }
    ranges.push_back(ListRange{std::move(start), std::nullopt});
    return ranges;
}

Async<Bucket::ListPage> Bucket::listPage(std::string prefix, std::optional<std::string> startAfter,
                                         std::optional<std::string> continuationToken, RetryPolicy policy) {
    std::vector<SigV4::QueryItem> query{{"list-type", "2"}, {"prefix", prefix}};
    if (continuationToken)
        query.push_back({"continuation-token", continuationToken});
    else if (startAfter)
        query.push_back({"start-after", startAfter});
    auto page = co_await withRetries(policy, [this, &query]() -> Async<ListPage> {
        const auto response = co_await send({.method = "GET", .query = query});
        co_return parseListPage(response.body);
    });
    if (page.nextToken && continuationToken && *page.nextToken == *continuationToken)
        throw QuarloError::status(200, "list response repeats its continuation token");
    co_return page;
}

Async<std::vector<Bucket::ListPage>> Bucket::listPages(std::string prefix) {
    const RetryPolicy once{0, {}};
    std::vector<ListPage> pages;
    pages.push_back(co_await listPage(prefix, std::nullopt, std::nullopt, once));
    while (pages.back().nextToken) {
        checkPageCount(*this, pages.size() + 1, prefix);
        auto next = co_await listPage(prefix, std::nullopt, pages.back().nextToken, once);
        pages.push_back(std::move(next));
    }
    co_return pages;
}

Async<std::vector<std::string>> Bucket::listKeys(std::string prefix) {
    const auto pages = co_await listPages(std::move(prefix));
    std::vector<std::string> all;
    for (const auto& page : pages)
        for (const auto& object : page.objects) all.push_back(object.key);
    co_return all;
}

Async<bool> Bucket::prefixExists(std::string prefix) {
    std::vector<SigV4::QueryItem> query{{"list-type", "2"}, {"max-keys", "1"}, {"prefix", prefix}};
    const auto response = co_await send({.method = "GET", .query = std::move(query)});
    const auto count = tagText(answerText(response), "KeyCount");
    const auto number = count ? decimalInteger(*count) : std::nullopt;
    if (!number) throw QuarloError::status(200, "list response has no KeyCount");
    co_return *number != 0;
}

Async<void> Bucket::listRanges(std::string prefix, std::vector<std::string> splitKeys, RetryPolicy policy,
                               PageHandler handler) {
    co_await checkCancellation();
    // A group of page requests, at most one per range; finished requests come back through
    // `results` in the order they finish, and the next page of a range starts after its handler.
    struct Finished {
        std::size_t range;
        Outcome<ListPage> outcome;
    };
    const auto ranges = ListRange::ranges(std::move(splitKeys));
    auto results = std::make_shared<AsyncStream<Finished>>();
    std::map<std::size_t, TaskHandle> running;
    auto start = [&](std::size_t range, std::optional<std::string> startAfter, std::optional<std::string> token) {
        running[range] = spawn<ListPage>(listPage(prefix, std::move(startAfter), std::move(token), policy),
                                         [results, range](Outcome<ListPage> outcome) {
                                             results->trySend(Finished{range, std::move(outcome)});
                                         });
    };
    for (std::size_t i = 0; i < ranges.size(); ++i) start(i, ranges[i].startAfter, std::nullopt);

    std::exception_ptr failure;
    std::size_t requested = ranges.size();
    try {
        while (!running.empty()) {
            auto finished = co_await results->next();
            const std::size_t range = finished->range;
            running.erase(range);
            auto page = ListPage::clipped(std::move(finished->outcome.get()), ranges[range].through);
            handler(page.objects);
            if (page.nextToken) {
                checkPageCount(*this, ++requested, prefix);
                start(range, std::nullopt, std::move(page.nextToken));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    for (const auto& [range, task] : running) task.cancel();
    co_await uncancellable(drain(results, running.size()));
    rethrowTranslated(failure);
}

Async<std::vector<DeleteFailure>> Bucket::deleteBatch(std::vector<std::string> keys) {
    if (keys.empty()) co_return std::vector<DeleteFailure>{};
    std::vector<SigV4::QueryItem> query{{"delete", std::nullopt}};
    std::map<std::string, std::string> headers{{"content-type", "application/xml"}};
    auto body = RequestBody::fromText(deleteRequestBody(keys));
    const auto response = co_await send({.method = "POST",
                                         .query = std::move(query),
                                         .headers = std::move(headers),
                                         .body = std::move(body),
                                         .contentMD5 = true});
    co_return parseDeleteResult(response.body);
}

Async<std::vector<DeleteFailure>> Bucket::deleteObjects(std::vector<std::string> keys) {
    std::vector<DeleteFailure> failures;
    for (std::size_t start = 0; start < keys.size(); start += deleteBatchSize) {
        const auto end = std::min(keys.size(), start + deleteBatchSize);
        auto batch = co_await deleteBatch(std::vector<std::string>(keys.begin() + start, keys.begin() + end));
        failures.insert(failures.end(), batch.begin(), batch.end());
    }
    co_return failures;
}

Async<void> Bucket::copyObject(std::string source, std::string target) {
    const std::string copySource = SigV4::uriEncode(location_.bucket, true) + "/" + SigV4::uriEncode(source, false);
    std::map<std::string, std::string> headers{{"x-amz-copy-source", copySource}};
    const auto response = co_await send(
        {.method = "PUT", .key = std::move(target), .headers = std::move(headers), .answerTakesLong = true});
    throwIfErrorDocument(response);
}

Async<MultipartUpload> Bucket::createMultipart(std::string key, ObjectHeaders headers) {
    std::vector<SigV4::QueryItem> query{{"uploads", std::nullopt}};
    const auto response =
        co_await send({.method = "POST", .key = key, .query = std::move(query), .headers = headers.requestHeaders()});
    auto id = tagText(answerText(response), "UploadId");
    if (!id) throw QuarloError::status(200, "multipart response has no UploadId");
    co_return MultipartUpload{std::move(key), std::move(*id)};
}

Async<CompletedPart> Bucket::uploadPart(MultipartUpload upload, std::int64_t number, RequestBody body) {
    UrlResponse response;
    std::exception_ptr failure;
    std::vector<SigV4::QueryItem> query{{"partNumber", std::to_string(number)}, {"uploadId", upload.uploadID}};
    try {
        response = co_await send({.method = "PUT",
                                  .key = upload.key,
                                  .query = std::move(query),
                                  .body = std::move(body),
                                  .contentMD5 = true});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(integrityError(failure, upload.key));
    auto etag = response.header("ETag");
    if (!etag) throw QuarloError::status(200, "part response has no ETag");
    const auto first = etag->find_first_not_of('"');
    const auto last = etag->find_last_not_of('"');
    co_return CompletedPart{number, first == std::string::npos ? std::string() : etag->substr(first, last - first + 1)};
}

Async<void> Bucket::completeMultipart(MultipartUpload upload, std::vector<CompletedPart> parts) {
    std::vector<SigV4::QueryItem> query{{"uploadId", upload.uploadID}};
    std::map<std::string, std::string> headers{{"content-type", "application/xml"}};
    auto body = RequestBody::fromText(completeRequestBody(parts));
    const auto response = co_await send({.method = "POST",
                                         .key = upload.key,
                                         .query = std::move(query),
                                         .headers = std::move(headers),
                                         .body = std::move(body),
                                         .answerTakesLong = true});
    throwIfErrorDocument(response);
}

Async<void> Bucket::abortMultipart(MultipartUpload upload) {
    std::vector<SigV4::QueryItem> query{{"uploadId", upload.uploadID}};
    co_await send({.method = "DELETE", .key = upload.key, .query = std::move(query)});
}

Async<std::vector<ListedUpload>> Bucket::listMultipartUploads(std::string prefix) {
    std::vector<ListedUpload> all;
    std::optional<std::pair<std::string, std::string>> marker;
    for (std::size_t pages = 1;; ++pages) {
        checkPageCount(*this, pages, prefix);
        std::vector<SigV4::QueryItem> query{{"uploads", std::nullopt}, {"prefix", prefix}};
        if (marker) {
            query.push_back({"key-marker", marker->first});
            if (!marker->second.empty()) query.push_back({"upload-id-marker", marker->second});
        }
        const auto response = co_await send({.method = "GET", .query = std::move(query)});
        UploadsPage page = parseUploadsPage(response.body);
        for (auto& upload : page.uploads) all.push_back(std::move(upload));
        if (!page.next || page.next == marker) break;
        marker = std::move(page.next);
    }
    co_return all;
}

} // namespace QuarloCore
