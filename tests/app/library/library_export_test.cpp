#include "library/library_export.h"
#include "library_entries.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

SiteSettings exportSite() {
    return SiteSettings::fromJson(boost::json::parse(
        R"({"account_id":"a","bucket":"b","folder_path":"videos","media_host":"media.example.com","page_host":"www.example.com","page_path":"watch"})"));
}

std::string fileText(const std::vector<LibraryEntry>& entries) {
    const auto bytes = libraryExportFile(entries, exportSite());
    return std::string(bytes.begin(), bytes.end());
}

const std::string bom = "\xEF\xBB\xBF";
const std::string header = "Folder,Title,Reference,Description,Visibility,Page URL,Media URL,HLS URL,DASH URL,"
                           "Poster URL,Duration,Width,Height,Created,Updated,Audio Loudness,Has Audio,Embed Code\r\n";

} // namespace

TEST(LibraryExportFile, AnEmptyLibraryHoldsTheMarkAndTheHeader) {
    EXPECT_EQ(fileText({}), bom + header);
    EXPECT_EQ(fileText({libraryEntry("half", Metadata::missing(), false)}), bom + header);
}

TEST(LibraryExportFile, RowsQuoteWhatNeedsItAndKeepNonASCIIText) {
    auto record = videoRecord("Say \"hi\", Zoë", Visibility::unlisted, "2025-03-01T14:05:09Z", "Ref; 1");
    record.details = VideoDetails::make("Say \"hi\", Zoë", std::string_view("Ref; 1"),
                                        std::string_view("Line one\nLine two"), Visibility::unlisted);
    record.duration = 120.0;
    record.audio = VideoAudio::noTrack();
    const auto entries = std::vector{validEntry("zoe", record), libraryEntry("bare", Metadata::missing()),
                                     libraryEntry("broken", Metadata::unreadable("bad")),
                                     libraryEntry("half", Metadata::missing(), false)};
    const auto text = fileText(entries);
    ASSERT_EQ(text.substr(0, bom.size() + header.size()), bom + header);

    const std::string embed =
        "\"<iframe src=\"\"https://www.example.com/_embed?v=zoe\"\" title=\"\"Say &quot;hi&quot;, Zoë\"\" "
        "loading=\"\"lazy\"\" allow=\"\"autoplay; fullscreen; picture-in-picture\"\" "
        "style=\"\"display:block;width:100%;aspect-ratio:16/9;border:0\"\" allowfullscreen></iframe>\"";
    const std::string zoe =
        "videos/zoe,\"Say \"\"hi\"\", Zoë\",Ref; 1,\"Line one\nLine two\",unlisted,https://www.example.com/watch/zoe,"
        "https://media.example.com/videos/zoe/,https://media.example.com/videos/zoe/master.m3u8,"
        "https://media.example.com/videos/zoe/manifest.mpd,,120.0,,,2025-03-01T14:05:09Z,2025-03-01T14:05:09Z,,false," +
        embed + "\r\n";
    const auto bareEmbed = [](const std::string& folder) {
        return "\"<iframe src=\"\"https://www.example.com/_embed?v=" + folder + "\"\" title=\"\"" + folder +
               "\"\" loading=\"\"lazy\"\" allow=\"\"autoplay; fullscreen; picture-in-picture\"\" "
               "style=\"\"display:block;width:100%;aspect-ratio:16/9;border:0\"\" allowfullscreen></iframe>\"";
    };
    const auto addresses = [](const std::string& folder) {
        return "https://www.example.com/watch/" + folder + ",https://media.example.com/videos/" + folder +
               "/,https://media.example.com/videos/" + folder + "/master.m3u8,https://media.example.com/videos/" +
               folder + "/manifest.mpd";
    };
    const std::string bare =
        "videos/bare,bare,,,public," + addresses("bare") + ",,,,,,,,," + bareEmbed("bare") + "\r\n";
    const std::string broken =
        "videos/broken,broken,,,," + addresses("broken") + ",,,,,,,,," + bareEmbed("broken") + "\r\n";
    EXPECT_EQ(text.substr(bom.size() + header.size()), zoe + bare + broken);
}
