#include "batch/batch_run_record.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/folder_claim_mark.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "foundation/site_folder.h"
#include "platform/date_format.h"
#include "platform/json.h"

#include <boost/container_hash/hash.hpp>
#include <boost/json.hpp>

#include <stdexcept>

namespace QuarloCore {

namespace {

const char* const otherVersionText =
    "A different version of Quarlo has a batch run on this site. Update Quarlo, then start this run again.";

std::string unreadableText() {
    return "The bucket has a record of a batch run in " + BatchRunRecord::key() +
           " that Quarlo cannot read. Update Quarlo. If this message stays, delete that file.";
}

// The members after "version"; every failure is a DecodingError.
BatchRunRecord decodeMembers(const json::object& object) {
    const std::string kindText(RecordJson::string(RecordJson::required(object, "kind"), "kind"));
    const auto kind = parseBatchRunKind(kindText);
    if (!kind) throw DecodingError::dataCorrupted("\u201C" + kindText + "\u201D is not a kind of batch run");
    const std::string updatedText(RecordJson::string(RecordJson::required(object, "updated"), "updated"));
    const auto updated = iso8601Style().parse(updatedText);
    if (!updated) throw DecodingError::dataCorrupted("\u201C" + updatedText + "\u201D is not an ISO 8601 date");
    BatchRunRecord record;
    record.id = RecordJson::string(RecordJson::required(object, "id"), "id");
    record.kind = *kind;
    record.computerName = RecordJson::string(RecordJson::required(object, "computer_name"), "computer_name");
    record.updated = *updated;
    if (const auto* released = RecordJson::member(object, "released"))
        record.released = RecordJson::boolean(*released, "released");
    if (const auto* holder = RecordJson::member(object, "holder"); holder && !holder->is_null())
        record.holder = std::string(RecordJson::string(*holder, "holder"));
    return record;
}

} // namespace

const ObjectHeaders& BatchRunRecord::objectHeaders() {
    static const ObjectHeaders headers{"application/json", "no-cache", {}};
    return headers;
}

const std::string& BatchRunRecord::key() { return SiteFolder::batchRun(); }

ContinuousClock::duration BatchRunSightings::unchangedFor(const std::string& site, const std::string& version,
                                                          ContinuousClock::time_point now) {
    std::lock_guard lock(mutex_);
    auto [found, added] = sites_.try_emplace(site, Sighting{version, now});
    if (!added && found->second.version != version) found->second = Sighting{version, now};
    return now > found->second.since ? now - found->second.since : ContinuousClock::duration::zero();
}

const std::shared_ptr<BatchRunSightings>& BatchRunSightings::shared() {
    static const auto sightings = std::make_shared<BatchRunSightings>();
    return sightings;
}

namespace {

std::optional<UnixMilliseconds> httpDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseDate(*text, "EEE, dd MMM yyyy HH:mm:ss zzz", "en_US_POSIX", "GMT");
}

} // namespace

Async<std::optional<BatchRunRecord::Read>> BatchRunRecord::read(std::shared_ptr<Bucket> bucket) {
    std::optional<UrlResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await bucket->send({.method = "GET", .key = key(), .headers = {{"accept-encoding", "identity"}}});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto* status = QuarloError::caseOf<QuarloError::Status>(failure);
        if (status && status->code == 404) co_return std::nullopt;
        std::rethrow_exception(failure);
    }
    auto etag = response->header("ETag");
    if (!etag || etag->empty()) throw QuarloError::status(200, "the response for " + key() + " has no ETag");
    Read read{TaggedObject{std::move(response->body), std::move(*etag)}, response->header("Last-Modified"),
              std::nullopt};
    const auto written = httpDate(read.lastModified);
    const auto date = httpDate(response->header("Date"));
    if (written && date) read.bucketAge = std::chrono::floor<std::chrono::seconds>(*date - *written);
    co_return read;
}

bool BatchRunRecord::isStale(const Read& read, ContinuousClock::duration unchangedFor) const {
    if (released || (read.bucketAge && *read.bucketAge >= freshness) || unchangedFor >= freshness) return true;
    // A run of this computer whose process is gone, in this boot or in an earlier one it
    // recorded, renews nothing any more. A holder of a boot this computer never had waits its
    // five minutes: a copy of this computer's disk runs with the same machine id and a boot of
    // its own.
    const auto mark = holder ? FolderClaimMark::parse(*holder) : std::nullopt;
    return mark && mark->hasEnded() == std::optional<bool>(true);
}

bool BatchRunRecord::isStale(const Read& read, const std::string& site, BatchRunSightings& sightings,
                             ContinuousClock::time_point now) const {
    const std::string version = read.object.etag + " " + read.lastModified.value_or("");
    return isStale(read, sightings.unchangedFor(site, version, now));
}

std::string BatchRunRecord::site(const Bucket& bucket) {
    return bucket.location().accountID + "/" + bucket.location().bucket;
}

BatchRunRecord BatchRunRecord::releasedRecord() const {
    BatchRunRecord record = *this;
    record.released = true;
    record.updated = Timestamp{};
    return record;
}

Bytes BatchRunRecord::jsonData() const {
    json::object object;
    object["version"] = formatVersion;
    object["id"] = id;
    object["kind"] = std::string(toString(kind));
    object["computer_name"] = computerName;
    object["updated"] = iso8601Style().format(updated);
    if (released) object["released"] = true;
    if (holder) object["holder"] = *holder;
    const std::string text = writeJson(object, JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

BatchRunRecord BatchRunRecord::decode(const Bytes& data) {
    std::optional<std::int64_t> version;
    try {
        const json::value value =
            RecordJson::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        const json::object& object = RecordJson::object(value, "the batch-run record");
        version = RecordJson::integer(RecordJson::required(object, "version"), "version");
        if (*version == formatVersion) return decodeMembers(object);
    } catch (const DecodingError&) {
        throw QuarloError::metadata(unreadableText());
    } catch (const std::invalid_argument&) {
        throw QuarloError::metadata(unreadableText());
    }
    throw QuarloError::metadata(otherVersionText);
}

Async<std::optional<BatchRunRecord>> BatchRunRecord::current(std::shared_ptr<Bucket> bucket,
                                                             std::shared_ptr<BatchRunSightings> sightings,
                                                             ContinuousClock::time_point now) {
    const auto read = co_await BatchRunRecord::read(bucket);
    if (!read) co_return std::nullopt;
    BatchRunRecord record = decode(read->object.data);
    if (record.isStale(*read, site(*bucket), *sightings, now)) co_return std::nullopt;
    co_return record;
}

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::BatchRunRecord>::operator()(const QuarloCore::BatchRunRecord& record) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, record.id);
    boost::hash_combine(seed, static_cast<int>(record.kind));
    boost::hash_combine(seed, record.computerName);
    boost::hash_combine(seed, record.updated.time_since_epoch().count());
    boost::hash_combine(seed, record.released);
    boost::hash_combine(seed, record.holder.value_or(""));
    return seed;
}
