#include "library/iso8601_style.h"
#include "library/old_files.h"
#include "platform/files.h"
#include "platform/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;

namespace {

Timestamp at(const char* text) { return *iso8601Style().parse(text); }

ListedObject file(std::string key, std::optional<std::string> etag) {
    ListedObject listed;
    listed.key = std::move(key);
    listed.etag = std::move(etag);
    return listed;
}

RetiredFiles set(std::string folder, std::vector<ListedObject> files, const char* deleteAfter = "2026-01-02T03:04:05Z",
                 std::string account = "acc", std::string bucket = "media") {
    RetiredFiles retired;
    retired.bucket.accountID = std::move(account);
    retired.bucket.bucket = std::move(bucket);
    retired.prefix = "videos/" + folder + "/";
    retired.folder = std::move(folder);
    retired.files = std::move(files);
    retired.deleteAfter = at(deleteAfter);
    return retired;
}

// A set as the record writes it, with `files` and anything else put in as it stands.
std::string setText(const std::string& folder, const std::string& files, const std::string& more = "") {
    return R"({"account":"acc","bucket":"media","deleteAfter":"2026-01-02T03:04:05Z","folder":")" + folder +
           R"(","prefix":"videos/)" + folder + R"(/",)" + more + R"("files":)" + files + "}";
}

struct RecordCase {
    const char* name;
    std::string text;
    std::vector<RetiredFiles> sets; // what it reads as
    const char* refusal;            // the words of the log line when it reads as none
};

class OldFilesRecordReading : public testing::Test {
protected:
    QuarloTest::TempDir folder;
    std::filesystem::path path = folder / "old-files.json";
};

} // namespace

TEST_F(OldFilesRecordReading, ReadsTheSetsOfTheRecordAndRefusesWhatIsNoneInWords) {
    const std::string twoFiles =
        R"([{"etag":"\"e1\"","key":"v/1.m4s"},{"etag":null,"key":"v/2.m4s"},{"key":"v/3.m4s"}])";
    const std::vector<ListedObject> files = {file("v/1.m4s", "\"e1\""), file("v/2.m4s", std::nullopt),
                                             file("v/3.m4s", std::nullopt)};
    const std::string deep = std::string(400, '[') + std::string(400, ']');
    const std::vector<RecordCase> cases = {
        {"two sets in their order",
         R"({"sets":[)" + setText("a", twoFiles) + "," + setText("b", "[]") + "]}",
         {set("a", files), set("b", {})},
         nullptr},
        {"no sets", R"({"sets":[]})", {}, nullptr},
        {"members of other builds at every level, however deep",
         R"({"v":{"sets":5},"sets":[)" +
             setText("a", R"([{"key":"v/1.m4s","size":[1,{"key":2}],"etag":"\"e1\""}])",
                     R"("graceSeconds":"x","deleteAfterX":5,"sets":)" + deep + ",") +
             R"(],"later":)" + deep + "}",
         {set("a", {file("v/1.m4s", "\"e1\"")})},
         nullptr},
        {"a member given twice counts as its last",
         R"({"sets":[1],"sets":[)" +
             setText("a", R"([{"key":"x"}])",
                     R"("files":7,"account":3,"account":"other","bucket":"b","bucket":)"
                     R"("media",)") +
             "]}",
         {set("a", {file("x", std::nullopt)}, "2026-01-02T03:04:05Z", "other")},
         nullptr},
        {"escapes in names and texts",
         R"({"s\u0065ts":[{"\u0061ccount":"a\"c\u00e9","bucket":"media",)"
         R"("deleteAfter":"2026-01-02T03:04:05Z","folder":"a","prefix":"videos/a/",)"
         R"("files":[{"key":"caf\u00e9\/1","etag":""}]}]} )",
         {set("a", {file("caf\xC3\xA9/1", "")}, "2026-01-02T03:04:05Z", "a\"c\xC3\xA9")},
         nullptr},

        {"no JSON", R"({"sets":[)", {}, "cannot be read"},
        {"text after the document", R"({"sets":[]} {})", {}, "cannot be read"},
        {"nested past the parser's depth",
         R"({"sets":[],"x":)" + std::string(600, '[') + std::string(600, ']') + "}",
         {},
         "cannot be read"},
        {"a number beyond a double", R"({"sets":[],"x":1e999})", {}, "is beyond the range of a number"},
        {"a list", "[]", {}, "it is not an object"},
        {"a number", "12", {}, "it is not an object"},
        {"no sets", R"({"set":[]})", {}, "it has no \"sets\""},
        {"sets that are no list", R"({"sets":{}})", {}, "its \"sets\" are not a list"},
        {"the last sets are no list", R"({"sets":[],"sets":"x"})", {}, "its \"sets\" are not a list"},
        {"the last of a member given twice is no text",
         R"({"sets":[)" + setText("a", "[]", R"("folder":{"x":[]},)") + "]}",
         {},
         "the \"folder\" of a set is not a text"},
        {"a set that is no object", R"({"sets":[)" + setText("a", "[]") + ",[]]}", {}, "a set is not an object"},
        {"a set without its account",
         R"({"sets":[{"bucket":"media","deleteAfter":"2026-01-02T03:04:05Z","folder":"a","prefix":"p/","files":[]}]})",
         {},
         "a set has no \"account\""},
        {"a prefix that is a number",
         R"({"sets":[{"account":"acc","bucket":"media","deleteAfter":)"
         R"("2026-01-02T03:04:05Z","folder":"a","prefix":1,"files":[]}]})",
         {},
         "the \"prefix\" of a set is not a text"},
        {"a time of deletion that does not read",
         R"({"sets":[{"account":"acc","bucket":"media","deleteAfter":"tomorrow","folder":"a","prefix":"p/","files":[]}]})",
         {},
         "a time of deletion does not read"},
        {"files that are no list",
         R"({"sets":[)" + setText("a", "null") + "]}",
         {},
         "the \"files\" of a set are not a list"},
        {"a file that is no object",
         R"({"sets":[)" + setText("a", R"(["v/1.m4s"])") + "]}",
         {},
         "a file of a set is not an object"},
        {"a file without its key",
         R"({"sets":[)" + setText("a", R"([{"etag":null}])") + "]}",
         {},
         "a file of a set has no \"key\""},
        {"an ETag that is a number",
         R"({"sets":[)" + setText("a", R"([{"key":"k","etag":5}])") + "]}",
         {},
         "the \"etag\" of a file is neither a text nor null"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(path, c.text);
        Log::Capture capture;
        EXPECT_EQ(OldFilesRecord(path).all(), c.sets);
        const std::vector<std::string> logged = capture.texts("library");
        if (!c.refusal) {
            EXPECT_TRUE(logged.empty()) << logged.front();
            continue;
        }
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("the record of old files " + path.string() + " cannot be read"), std::string::npos)
            << logged[0];
        EXPECT_NE(logged[0].find(c.refusal), std::string::npos) << logged[0];
        EXPECT_LT(logged[0].size(), 300u) << logged[0];
    }
}

TEST_F(OldFilesRecordReading, SetsReadBackAsTheyWereAddedAndAMissingRecordIsNone) {
    EXPECT_TRUE(OldFilesRecord(path).all().empty());
    const OldFilesRecord record(path);
    const std::vector<RetiredFiles> sets = {
        set("a", {file("v/1.m4s", "\"e1\""), file("v/2.m4s", std::nullopt)}),
        set("b\"\\\n\xC3\xA9", {}, "2030-12-31T23:59:59Z", "other", "bucket"),
    };
    for (const RetiredFiles& retired : sets) record.add(retired);
    EXPECT_EQ(record.all(), sets);
}
