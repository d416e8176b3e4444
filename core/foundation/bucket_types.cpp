#include "foundation/bucket_types.h"

#include "foundation/text_reading.h"
#include "platform/date_format.h"
#include "platform/url_session.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/container_hash/hash.hpp>

namespace QuarloCore {

namespace {

ObjectHeaders preset(std::string contentType, std::string cacheControl) {
    return ObjectHeaders{std::move(contentType), std::move(cacheControl), {}};
}

constexpr std::string_view metadataPrefix = "x-amz-meta-";
constexpr std::string_view immutable = "public, max-age=31536000, immutable";
constexpr std::string_view shortLived = "public, max-age=300";

} // namespace

const ObjectHeaders& ObjectHeaders::immutableJPEG() {
    static const ObjectHeaders headers = preset("image/jpeg", std::string(immutable));
    return headers;
}

const ObjectHeaders& ObjectHeaders::posterJPEG() {
    static const ObjectHeaders headers = preset("image/jpeg", "public, max-age=300, s-maxage=86400");
    return headers;
}

const ObjectHeaders& ObjectHeaders::noCacheJSON() {
    static const ObjectHeaders headers = preset("application/json", "no-cache");
    return headers;
}

ObjectHeaders ObjectHeaders::forMediaFile(std::string_view fileName) {
    if (fileName.ends_with(".m3u8")) return preset("application/vnd.apple.mpegurl", std::string(shortLived));
    if (fileName.ends_with(".mpd")) return preset("application/dash+xml", std::string(shortLived));
    if (fileName.ends_with(".vtt")) return preset("text/vtt; charset=utf-8", std::string(immutable));
    if (fileName.starts_with("a_")) return preset("audio/mp4", std::string(immutable));
    return preset("video/mp4", std::string(immutable));
}

std::map<std::string, std::string> ObjectHeaders::requestHeaders() const {
    std::map<std::string, std::string> headers{{"content-type", contentType}, {"cache-control", cacheControl}};
    for (const auto& [name, value] : metadata)
        headers[std::string(metadataPrefix) + boost::to_lower_copy(name)] = value;
    return headers;
}

std::map<std::string, std::string> WriteCondition::requestHeaders() const {
    if (const auto* unchanged = std::get_if<Unchanged>(&value)) return {{"if-match", unchanged->etag}};
    return {{"if-none-match", "*"}};
}

ObjectInfo ObjectInfo::fromResponse(const UrlResponse& response) {
    ObjectInfo info;
    for (const auto& [name, value] : response.headers.fields) {
        const auto lower = boost::to_lower_copy(name);
        if (lower.starts_with(metadataPrefix)) info.metadata[lower.substr(metadataPrefix.size())] = value;
    }
    info.size = decimalInteger(response.header("Content-Length").value_or("")).value_or(0);
    const auto httpDate = [&](const char* name) -> std::optional<std::chrono::system_clock::time_point> {
        const auto text = response.header(name);
        if (!text) return std::nullopt;
        const auto date = parseDate(*text, "EEE, dd MMM yyyy HH:mm:ss zzz", "en_US_POSIX", "GMT");
        if (!date) return std::nullopt;
        return systemTime(*date);
    };
    info.lastModified = httpDate("Last-Modified");
    info.answered = httpDate("Date");
    info.etag = response.header("ETag");
    return info;
}

} // namespace QuarloCore

using namespace QuarloCore;

std::size_t std::hash<BucketLocation>::operator()(const BucketLocation& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.accountID);
    boost::hash_combine(seed, value.bucket);
    return seed;
}

std::size_t std::hash<ObjectHeaders>::operator()(const ObjectHeaders& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.contentType);
    boost::hash_combine(seed, value.cacheControl);
    boost::hash_combine(seed, value.metadata);
    return seed;
}

std::size_t std::hash<WriteCondition>::operator()(const WriteCondition& value) const noexcept {
    std::size_t seed = value.value.index();
    if (const auto* unchanged = std::get_if<WriteCondition::Unchanged>(&value.value))
        boost::hash_combine(seed, unchanged->etag);
    return seed;
}

std::size_t std::hash<TaggedObject>::operator()(const TaggedObject& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, boost::hash_range(value.data.begin(), value.data.end()));
    boost::hash_combine(seed, value.etag);
    return seed;
}

std::size_t std::hash<ObjectInfo>::operator()(const ObjectInfo& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.size);
    boost::hash_combine(seed, value.lastModified ? value.lastModified->time_since_epoch().count() + 1 : 0);
    boost::hash_combine(seed, value.metadata);
    return seed;
}

std::size_t std::hash<ListedObject>::operator()(const ListedObject& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.key);
    boost::hash_combine(seed, value.etag.has_value());
    if (value.etag) boost::hash_combine(seed, *value.etag);
    return seed;
}

std::size_t std::hash<MultipartUpload>::operator()(const MultipartUpload& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.key);
    boost::hash_combine(seed, value.uploadID);
    return seed;
}

std::size_t std::hash<CompletedPart>::operator()(const CompletedPart& value) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, value.number);
    boost::hash_combine(seed, value.etag);
    return seed;
}
