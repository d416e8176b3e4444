// The batch-run record's file: what is written, what is read, what is refused, when it is live.
#include "batch/batch_run_record.h"

#include "foundation/quarlo_error.h"
#include "platform/json.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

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

BatchRunRecord sample() { return BatchRunRecord{"0F8FAD5B-D9CB-469F-A165-70867728950E", BatchRunKind::vimeoSync, "Studio Mac/2", march1()}; }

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
}

TEST(BatchRunRecord, DropsTheFractionOfASecondAndIgnoresUnknownMembers) {
    BatchRunRecord record = sample();
    record.updated += 750ms;
    EXPECT_EQ(BatchRunRecord::decode(record.jsonData()).updated, march1());
    const auto read = BatchRunRecord::decode(
        bytes(R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m","extra":[1]})"));
    EXPECT_EQ(read, (BatchRunRecord{"x", BatchRunKind::bulkUpload, "m", march1()}));
}

TEST(BatchRunRecord, RefusesOtherVersionsAndUnreadableFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":2})", otherVersion},
        {R"({"version":0,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", otherVersion},
        {R"({"version":2,"kind":17})", otherVersion},
        {"not json", unreadable},
        {"[1]", unreadable},
        {R"({"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
        {R"({"version":"1","id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09.5Z","computer_name":"m"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z"})", unreadable},
        {R"({"version":1,"id":"x","kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computerName":"m"})", unreadable},
        {R"({"version":1,"id":7,"kind":"bulk-upload","updated":"2026-03-01T14:05:09Z","computer_name":"m"})", unreadable},
    };
    for (const auto& [text, message] : cases) {
        const auto error = thrownQuarloError([&] { BatchRunRecord::decode(bytes(text)); });
        ASSERT_TRUE(error) << text;
        EXPECT_TRUE(error->as<QuarloError::Metadata>()) << text;
        EXPECT_EQ(error->description(), message) << text;
    }
}

TEST(BatchRunRecord, IsLiveForLessThanFiveMinutesEitherWay) {
    const std::pair<std::chrono::seconds, bool> cases[] = {
        {0s, true}, {299s, true}, {300s, false}, {301s, false}, {-200s, true}, {-299s, true}, {-300s, false}, {-400s, false},
    };
    for (const auto& [age, live] : cases) EXPECT_EQ(sample().isFresh(march1() + age), live) << age.count();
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
