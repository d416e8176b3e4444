// The batch-run record's file: what is written, what is read, what is refused, when it is live.
#include "batch/batch_run_record.h"
#include "foundation/quarlo_error.h"
#include "platform/json.h"
#include "support/thrown_error.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::thrownQuarloError;

namespace {

const std::string otherVersion =
    "A different version of Quarlo has a batch run on this site. Update Quarlo, then start this run again.";
const std::string unreadable =
    "The bucket has a record of a batch run in _quarlo/batch-run.json that Quarlo cannot read. Update Quarlo. "
    "If this message stays, delete that file.";

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Timestamp march1() { return *iso8601Style().parse("2026-03-01T14:05:09Z"); }

BatchRunRecord sample() {
    return BatchRunRecord{"0F8FAD5B-D9CB-469F-A165-70867728950E", BatchRunKind::vimeoSync, "Studio Mac/2", march1()};
}

TEST(BatchRunRecord, WritesItsFiveMembersSortedAndReadsThemBack) {
    const Bytes data = sample().jsonData();
    const std::string text(data.begin(), data.end());
    const auto object = boost::json::parse(text).as_object();
    EXPECT_EQ(object.size(), 5u);
    EXPECT_EQ(object.at("version").as_int64(), 1);
    EXPECT_EQ(object.at("id").as_string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(object.at("kind").as_string(), "vimeo-sync");
    EXPECT_EQ(object.at("computer_name").as_string(), "Studio Mac/2");
    EXPECT_EQ(object.at("updated").as_string(), "2026-03-01T14:05:09Z");
    // Sorted keys, one per line, "/" not escaped.
    EXPECT_LT(text.find("\"computer_name\""), text.find("\"id\""));
    EXPECT_LT(text.find("\"id\""), text.find("\"kind\""));
    EXPECT_LT(text.find("\"kind\""), text.find("\"updated\""));
    EXPECT_LT(text.find("\"updated\""), text.find("\"version\""));
    EXPECT_NE(text.find("Studio Mac/2"), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos);

    EXPECT_EQ(BatchRunRecord::decode(data), sample());

    // The holder, when the run names one, between "computer_name" and "id".
    BatchRunRecord held = sample();
    held.holder = "0123abcd 7d1c-44 4242 98765 5F0C-AA";
    const Bytes heldData = held.jsonData();
    const std::string heldText(heldData.begin(), heldData.end());
    EXPECT_EQ(boost::json::parse(heldText).as_object().at("holder").as_string(), *held.holder);
    EXPECT_LT(heldText.find("\"computer_name\""), heldText.find("\"holder\""));
    EXPECT_LT(heldText.find("\"holder\""), heldText.find("\"id\""));
    EXPECT_EQ(BatchRunRecord::decode(heldData), held);
}

TEST(BatchRunRecord, DropsTheFractionOfASecondAndIgnoresUnknownMembers) {
    BatchRunRecord record = sample();
    record.updated += 750ms;
    EXPECT_EQ(BatchRunRecord::decode(record.jsonData()).updated, march1());
    const auto read = BatchRunRecord::decode(bytes(
        R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m","extra":[1]})"));
    EXPECT_EQ(read, (BatchRunRecord{"x", BatchRunKind::bulkUpload, "m", march1()}));
}

TEST(BatchRunRecord, RefusesOtherVersionsAndUnreadableFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":2})", otherVersion},
        {R"({"version":0,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})",
         otherVersion},
        {R"({"version":2,"kind":17})", otherVersion},
        {"not json", unreadable},
        {"[1]", unreadable},
        {R"({"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
        {R"({"version":"1","id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})",
         unreadable},
        {R"({"version":1,"id":"x","kind":"upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09.5Z","computer_name":"m"})",
         unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computerName":"m"})",
         unreadable},
        {R"({"version":1,"id":7,"kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})",
         unreadable},
    };
    for (const auto& [text, message] : cases) {
        const auto error = thrownQuarloError([&] { BatchRunRecord::decode(bytes(text)); });
        ASSERT_TRUE(error) << text;
        EXPECT_TRUE(error->as<QuarloError::Metadata>()) << text;
        EXPECT_EQ(error->description(), message) << text;
    }
}

// Staleness never looks at "updated": only at what the bucket and the reader saw.
TEST(BatchRunRecord, IsStaleWhenReleasedOrUnchangedForFiveMinutesByTheBucketOrTheReader) {
    struct Case {
        bool released;
        std::optional<std::chrono::seconds> bucketAge;
        std::chrono::seconds unchangedFor;
        bool stale;
    };
    const Case cases[] = {
        {false, 0s, 0s, false},
        {false, 299s, 299s, false},
        {false, 300s, 0s, true},
        {false, std::nullopt, 299s, false},
        {false, std::nullopt, 300s, true},
        {false, 10s, 300s, true},
        {true, 0s, 0s, true},
    };
    for (const auto& [released, age, unchanged, stale] : cases) {
        BatchRunRecord record = sample();
        record.released = released;
        // "updated" lies hours away from any clock: it plays no part.
        record.updated = march1() - 6h;
        const BatchRunRecord::Read read{TaggedObject{record.jsonData(), "\"e\""}, "Sun, 01 Mar 2026 14:05:09 GMT", age};
        EXPECT_EQ(record.isStale(read, unchanged), stale)
            << released << " " << (age ? age->count() : -1) << " " << unchanged.count();
    }
}

TEST(BatchRunSightings, CountFromTheFirstReadingOfAVersionOnTheReadersClock) {
    BatchRunSightings sightings;
    const ContinuousClock::time_point t0{1000h};
    EXPECT_EQ(sightings.unchangedFor("a/site", "\"1\"", t0), 0s);
    EXPECT_EQ(sightings.unchangedFor("a/site", "\"1\"", t0 + 200s), 200s);
    EXPECT_EQ(sightings.unchangedFor("another/site", "\"1\"", t0 + 250s), 0s);
    // A renewal: a new version starts the count again.
    EXPECT_EQ(sightings.unchangedFor("a/site", "\"2\"", t0 + 290s), 0s);
    EXPECT_EQ(sightings.unchangedFor("a/site", "\"2\"", t0 + 590s), 300s);
}

TEST(BatchRunRecord, AReleasedRecordSaysSoAndIsLongStaleByItsDate) {
    const BatchRunRecord released = sample().releasedRecord();
    EXPECT_TRUE(released.released);
    EXPECT_EQ(released.id, sample().id);
    const Bytes data = released.jsonData();
    const auto object = boost::json::parse(std::string(data.begin(), data.end())).as_object();
    EXPECT_EQ(object.size(), 6u);
    EXPECT_EQ(object.at("released").as_bool(), true);
    EXPECT_EQ(object.at("updated").as_string(), "1970-01-01T00:00:00Z");
    EXPECT_EQ(BatchRunRecord::decode(data), released);
    EXPECT_FALSE(BatchRunRecord::decode(sample().jsonData()).released);
}

TEST(BatchRunKind, NamesItsKindsInRecordsAndSentences) {
    EXPECT_EQ(toString(BatchRunKind::vimeoSync), "vimeo-sync");
    EXPECT_EQ(toString(BatchRunKind::bulkUpload), "bulk-upload");
    EXPECT_EQ(displayName(BatchRunKind::vimeoSync), "Vimeo sync");
    EXPECT_EQ(displayName(BatchRunKind::bulkUpload), "bulk upload");
    EXPECT_EQ(parseBatchRunKind("bulk-upload"), BatchRunKind::bulkUpload);
    EXPECT_EQ(parseBatchRunKind("Bulk-upload"), std::nullopt);
}

} // namespace
