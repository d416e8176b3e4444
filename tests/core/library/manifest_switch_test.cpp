// Reading which replacement subfolders a master playlist plays.
#include "library/manifest_switch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace QuarloCore;

TEST(ManifestSwitch, TellsWhetherAMasterPlaysASubfolderFromItsMediaReferences) {
    const std::string header = "#EXTM3U\n#EXT-X-VERSION:7\n";
    const std::string rootStream = "#EXT-X-STREAM-INF:BANDWIDTH=1000\nv_240.m3u8\n";
    const std::pair<std::string, bool> cases[] = {
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nr-new00000/v_240.m3u8\n", true},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\r\nr-new00000/v_240.m3u8\r\n", true},
        {header + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Main\",URI=\"r-new00000/a_128.m3u8\"\n" + rootStream,
         true},
        {header + "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"English\",URI=\"r-new00000/s_en.m3u8\"\n" +
             rootStream,
         true},
        {header + rootStream, false},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nr-old00000/v_240.m3u8\n", false},
        // Mentions of the subfolder that are no media reference of the folder's own.
        {header + "## replaced r-new00000/v_240.m3u8\n" + rootStream, false},
        {header + "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.from\",VALUE=\"r-new00000/\"\n" + rootStream, false},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nextra/r-new00000/v_240.m3u8\n", false},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nhttps://media.example.com/r-new00000/v_240.m3u8\n", false},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nxr-new00000/v_240.m3u8\n", false},
        {header + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nr-new00000.m3u8\n", false},
    };
    for (const auto& [master, expected] : cases)
        EXPECT_EQ(masterPlaysSubfolder(master, "r-new00000"), expected) << master;
}
