// The client of one R2 bucket over the S3-compatible API: signed requests, object reads and
// writes under conditions, listing, batch deletion, copy and multipart uploads.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/quarlo_error.h"
#include "foundation/request_body.h"
#include "foundation/retry.h"
#include "foundation/sig_v4.h"
#include "platform/coroutine.h"
#include "platform/url_session.h"

#include <pugixml.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// One request to the bucket: the object's key, or none for the bucket itself.
struct BucketRequest {
    std::string method;
    std::optional<std::string> key;
    std::vector<SigV4::QueryItem> query = {};
    std::map<std::string, std::string> headers = {};
    std::optional<RequestBody> body = std::nullopt;
    bool contentMD5 = false; // send the body's MD5 digest for the store to check
    // A longer answer fails with UrlError dataLengthExceedsMaximum, unread past the bound.
    std::uint64_t maxResponseBytes = UrlRequest::defaultMaxResponseBytes;
    // UrlRequest::answerTakesLong: the store assembles or copies an object before it answers.
    bool answerTakesLong = false;
};

class Bucket {
public:
    // The most keys one batch deletion carries.
    static constexpr std::size_t deleteBatchSize = 1000;
    // Awaited before every request that writes or deletes (any method but GET and HEAD); it
    // may wait, or throw to stop the request before it is sent.
    using WriteGate = std::function<Async<void>(const BucketRequest&)>;
    // The most pages one listing follows (listPages, listKeys, listRanges over all its ranges,
    // listMultipartUploads); a listing that goes on past them fails. A page holds up to 1,000
    // keys, so this is 20 million keys at full pages, 20 times the largest listing measured (a
    // library of 10,000 videos has some tens of keys a video), and a listing of a million keys
    // still fits at pages of 50. Kept this low because a listing that never ends holds its
    // pages' keys until it is refused, and its user waits for it: at 0.1 s a page, half an hour.
    static constexpr std::size_t maxListPages = 20'000;
    // The bound of this bucket's listings (maxListPages unless set; a test sets a lower one).
    std::size_t listPageLimit() const { return listPageLimit_; }
    void setListPageLimit(std::size_t pages) { listPageLimit_ = pages; }

    // Every caller passes ephemeral session options and 32 connections per host.
    Bucket(BucketLocation location, S3Credentials credentials, std::size_t maxConnectionsPerHost,
           UrlSessionOptions configuration, StorageEndpoint endpoint = {});
    ~Bucket();
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;

    const BucketLocation& location() const { return location_; }
    const S3Credentials& credentials() const { return credentials_; }
    const StorageEndpoint& endpoint() const { return endpoint_; }
    const std::shared_ptr<UrlSession>& session() const { return session_; }

    // A client of the same bucket over this one's connections whose writes pass `gate` first;
    // this one is left as it is, and must outlive the new one.
    std::shared_ptr<Bucket> gated(WriteGate gate) const;

    // One signed request, one attempt. Throws QuarloError::status for an answer outside 200 to
    // 299, the HTTP client's UrlError for transport failures, CancellationError when cancelled.
    Async<UrlResponse> send(BucketRequest request);

    // ---- Objects. Reads give none for a missing object.
    Async<std::optional<Bytes>> getObject(std::string key);
    // An object longer than `maxBytes` fails with UrlError dataLengthExceedsMaximum.
    Async<std::optional<TaggedObject>> getTaggedObject(std::string key,
                                                       std::uint64_t maxBytes = UrlRequest::defaultMaxResponseBytes);
    Async<std::optional<ObjectInfo>> objectInfo(std::string key);
    Async<bool> objectExists(std::string key);
    // The object's "ETag" header exactly as received (a head request), or none when it is missing.
    Async<std::optional<std::string>> objectETag(std::string key);
    // Returns the answer's ETag. A refused condition (412, or 404 for "if-match" on an object that
    // is gone) throws QuarloError::conflict.
    Async<std::optional<std::string>> putObject(std::string key, RequestBody body, ObjectHeaders headers,
                                                std::optional<WriteCondition> condition = std::nullopt);
    Async<void> deleteObject(std::string key);
    // The keys of the first listing page under a prefix, without retries.
    Async<std::vector<std::string>> firstKeys(std::string prefix);

    // A write failure as callers report it: a 400 naming a bad digest becomes
    // QuarloError::integrity(key, body); every other error is returned unchanged.
    static std::exception_ptr integrityError(std::exception_ptr error, const std::string& key);

    // ---- Listing.
    struct ListPage {
        std::vector<ListedObject> objects;
        std::optional<std::string> nextToken;
        bool operator==(const ListPage&) const = default;

        // The page cut after `through` (in key order); a cut page has no next token.
        static ListPage clipped(ListPage page, const std::optional<std::string>& through);
    };
    // Keys strictly after startAfter, up to and including through; absent bounds are open.
    struct ListRange {
        std::optional<std::string> startAfter;
        std::optional<std::string> through;
        bool operator==(const ListRange&) const = default;

        // The ranges of a split listing: split keys deduplicated and sorted, k keys give k + 1 ranges.
        static std::vector<ListRange> ranges(std::vector<std::string> splitKeys);
    };
    using PageHandler = std::function<void(const std::vector<ListedObject>&)>;

    // One page, retried by `policy` when the failure is transient.
    Async<ListPage> listPage(std::string prefix, std::optional<std::string> startAfter,
                             std::optional<std::string> continuationToken, RetryPolicy policy);
    Async<std::vector<ListPage>> listPages(std::string prefix);
    Async<std::vector<std::string>> listKeys(std::string prefix);
    Async<bool> prefixExists(std::string prefix);
    // Lists the ranges between the split keys in parallel; `handler` gets every page, one at a
    // time, from the calling task.
    Async<void> listRanges(std::string prefix, std::vector<std::string> splitKeys, RetryPolicy policy,
                           PageHandler handler);

    // ---- Batch deletion, copy, multipart uploads.
    // At most deleteBatchSize keys; the keys the storage did not delete.
    Async<std::vector<DeleteFailure>> deleteBatch(std::vector<std::string> keys);
    // Any number of keys, in batches of deleteBatchSize sent one after the other.
    Async<std::vector<DeleteFailure>> deleteObjects(std::vector<std::string> keys);
    Async<void> copyObject(std::string source, std::string target);
    Async<MultipartUpload> createMultipart(std::string key, ObjectHeaders headers);
    Async<CompletedPart> uploadPart(MultipartUpload upload, std::int64_t number, RequestBody body);
    // The parts in the order given.
    Async<void> completeMultipart(MultipartUpload upload, std::vector<CompletedPart> parts);
    Async<void> abortMultipart(MultipartUpload upload);
    // Every open multipart upload of the keys that begin with `prefix`, across pages.
    Async<std::vector<ListedUpload>> listMultipartUploads(std::string prefix);

    // ---- Reading and writing the XML of the storage API.
    static std::vector<std::string> keys(const std::vector<ListedObject>& objects);
    // Key order: the bytes of the UTF-8 text, unsigned, a proper prefix first.
    static bool keyLess(std::string_view a, std::string_view b);
    static ListPage parseListPage(const Bytes& answer);
    // One page of a listing of multipart uploads, and the key and upload id markers of the
    // next page when the listing is truncated.
    struct UploadsPage {
        std::vector<ListedUpload> uploads;
        std::optional<std::pair<std::string, std::string>> next;
    };
    static UploadsPage parseUploadsPage(const Bytes& answer);
    static std::vector<DeleteFailure> parseDeleteResult(const Bytes& answer);
    static std::string deleteRequestBody(const std::vector<std::string>& keys);
    static std::string completeRequestBody(const std::vector<CompletedPart>& parts);

    // A parsed answer and its root element; the element lives as long as the document.
    struct XmlDocument {
        std::shared_ptr<pugi::xml_document> document;
        pugi::xml_node root;
    };
    // Throws QuarloError::status(200, "response is not XML: " + text) for text that does not
    // parse and QuarloError::status(200, text) when the root is not `expectedName`.
    static XmlDocument xmlRoot(const Bytes& answer, std::string_view expectedName);
    // The direct child elements of that local name, in document order.
    static std::vector<pugi::xml_node> xmlChildren(pugi::xml_node element, std::string_view name);
    // The character content of the first such child, entities resolved; none without one.
    static std::optional<std::string> xmlChildText(pugi::xml_node element, std::string_view name);
    // The text between the first "<name>" and the next "</name>", unchanged.
    static std::optional<std::string> tagText(std::string_view text, std::string_view name);
    static std::string xmlEscaped(std::string_view text);

private:
    struct Target {
        std::string host;    // with the port when it is not the scheme's own
        std::string path;    // as sent and signed
        std::string address; // scheme, host, path and query
    };
    std::string host() const;
    Target target(const std::optional<std::string>& key, const std::vector<SigV4::QueryItem>& query) const;
    // The answer, or none when the object does not exist (404).
    Async<std::optional<UrlResponse>> readIfPresent(std::string method, std::string key,
                                                    std::map<std::string, std::string> headers,
                                                    std::uint64_t maxBytes = UrlRequest::defaultMaxResponseBytes);
    UrlRequest signedRequest(const std::string& method, const Target& target,
                             const std::vector<SigV4::QueryItem>& query,
                             std::map<std::string, std::string> headers) const;

    struct Twin {};
    Bucket(Twin, const Bucket& other, WriteGate gate);

    BucketLocation location_;
    S3Credentials credentials_;
    StorageEndpoint endpoint_;
    std::shared_ptr<UrlSession> session_;
    WriteGate gate_;
    bool ownsSession_ = true;
    std::size_t listPageLimit_ = maxListPages;
};

} // namespace QuarloCore
