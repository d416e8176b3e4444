#include "batch/batch_run_record.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "platform/json.h"
#include "foundation/site_folder.h"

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
    return record;
}

} // namespace

const ObjectHeaders& BatchRunRecord::objectHeaders() {
    static const ObjectHeaders headers{"application/json", "no-cache", {}};
    return headers;
}

const std::string& BatchRunRecord::key() { return SiteFolder::batchRun(); }

bool BatchRunRecord::isFresh(Timestamp now) const {
    const auto age = now > updated ? now - updated : updated - now;
    return age < freshness;
}

Bytes BatchRunRecord::jsonData() const {
    json::object object;
    object["version"] = formatVersion;
    object["id"] = id;
    object["kind"] = std::string(toString(kind));
    object["computer_name"] = computerName;
    object["updated"] = iso8601Style().format(updated);
    const std::string text = writeJson(object, JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

BatchRunRecord BatchRunRecord::decode(const Bytes& data) {
    std::optional<std::int64_t> version;
    try {
        const json::value value = RecordJson::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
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

Async<std::optional<BatchRunRecord>> BatchRunRecord::current(std::shared_ptr<Bucket> bucket, Timestamp now) {
    const auto data = co_await bucket->getObject(key());
    if (!data) co_return std::nullopt;
    BatchRunRecord record = decode(*data);
    if (!record.isFresh(now)) co_return std::nullopt;
    co_return record;
}

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::BatchRunRecord>::operator()(const QuarloCore::BatchRunRecord& record) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, record.id);
    boost::hash_combine(seed, static_cast<int>(record.kind));
    boost::hash_combine(seed, record.computerName);
    boost::hash_combine(seed, record.updated.time_since_epoch().count());
    return seed;
}
