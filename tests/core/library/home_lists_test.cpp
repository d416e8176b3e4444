// The home page's lists beside the catalogue, byte for byte, over the catalogue that the page
// Worker's tests read them back with (worker/test/fixtures): what one writes the other reads.
#include "library/home_lists.h"
#include "library/iso8601_style.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace QuarloCore;

namespace {

const std::filesystem::path fixtures = std::filesystem::path(QUARLO_SOURCE_DIR) / "worker/test/fixtures";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The catalogue of the fixture's entries, as the application holds it.
Catalog fixtureCatalog(const json::value& document) {
    std::vector<Catalog::Entry> entries;
    for (const json::value& value : document.at("videos").as_array()) {
        const json::object& object = value.as_object();
        const auto string = [&](const char* key) -> std::optional<std::string> {
            const auto* found = object.if_contains(key);
            return found ? std::optional<std::string>(std::string(found->as_string())) : std::nullopt;
        };
        Catalog::Entry entry;
        entry.folder = *string("folder");
        entry.title = *string("title");
        entry.description = string("description");
        entry.poster = string("poster");
        if (const auto* duration = object.if_contains("duration")) entry.duration = duration->to_number<double>();
        if (object.contains("width"))
            entry.size = PixelSize{static_cast<int>(object.at("width").to_number<double>()),
                                   static_cast<int>(object.at("height").to_number<double>())};
        if (const auto created = string("created")) entry.created = iso8601Style().parse(*created);
        if (const auto updated = string("updated")) entry.updated = iso8601Style().parse(*updated);
        entry.visibility = *string("visibility") == "unlisted" ? VideoVisibility::unlisted : VideoVisibility::public_;
        entries.push_back(std::move(entry));
    }
    return Catalog::withEntries(std::move(entries));
}

} // namespace

TEST(HomeLists, WritesTheListsThatThePageWorkerReadsBack) {
    const std::string stored = text(readFile(fixtures / "home-lists-catalog.json"));
    const Catalog catalog = fixtureCatalog(parseJson(stored));
    // The fixture is a catalogue as the application writes it, and its lists name it by the ETag
    // a bucket gives a whole-object write: the digest of its bytes.
    ASSERT_EQ(text(catalog.jsonData()), stored);
    const std::string etag = hexEncode(md5(stored));
    for (const auto order : HomeLists::orders) {
        const auto name = "home-lists-" + HomeLists::toString(order) + ".txt";
        EXPECT_EQ(text(HomeLists::data(catalog, order, "\"" + etag + "\"")), text(readFile(fixtures / name))) << name;
    }
}

TEST(HomeLists, AnEmptyCatalogueHasNoPages) {
    const std::string data = text(HomeLists::data(Catalog{}, HomeLists::Order::title, "e"));
    EXPECT_EQ(
        data,
        R"({"catalog":"e","form":3,"held":1,"lines":0,"number":1,"open":[0],"order":"title","page":60,"pages":[0],)"
        R"("place":1,"postings":0,"public":0,"size":0,"start":1,"table":0,"words":0})"
        "\n\n\n\n");
}
