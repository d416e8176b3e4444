// The renditions a published video's frames come from, read from its master playlist.
#include "foundation/quarlo_error.h"
#include "media/published_poster_maker.h"
#include "platform/tasks.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

const boost::urls::url master("https://media.example.com/videos/sea/master.m3u8");

std::string stream(const std::string& codecs, int height, const std::string& uri) {
    return "#EXT-X-STREAM-INF:BANDWIDTH=1000,CODECS=\"" + codecs + "\",RESOLUTION=" + std::to_string(height * 16 / 9) +
           "x" + std::to_string(height) + ",AUDIO=\"a\"\n" + uri + "\n";
}

class NoFetcher : public MediaFetcher {
public:
    explicit NoFetcher(std::string master) : master_(std::move(master)) {}
    Async<Bytes> data(boost::urls::url, std::optional<Range>) override {
        co_return Bytes(master_.begin(), master_.end());
    }

private:
    std::string master_;
};

} // namespace

TEST(PublishedPosterMaker, TakesFramesFromTheTallestAndThumbnailsFromTheSmallestOfAtLeast480Lines) {
    const std::string text = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"a_stereo.m3u8\"\n" +
                             stream("hvc1.2.4.L123.B0,mp4a.40.2", 1080, "v_1080hevc.m3u8") +
                             stream("avc1.64001f,mp4a.40.2", 720, "v_720.m3u8") +
                             stream("avc1.64001e", 540, "v_540.m3u8") + stream("avc1.64001e", 360, "sub/v_360.m3u8");
    const auto renditions = PublishedPosterMaker::h264Renditions(text, master);
    ASSERT_EQ(renditions.size(), 3u);
    EXPECT_EQ(renditions[2].playlist.buffer(), "https://media.example.com/videos/sea/sub/v_360.m3u8");
    EXPECT_EQ(PublishedPosterMaker::tallest(renditions).height, 720);
    EXPECT_EQ(PublishedPosterMaker::thumbnailRendition(renditions).height, 540);

    const auto small = PublishedPosterMaker::h264Renditions(stream("avc1.64001e", 360, "v_360.m3u8"), master);
    EXPECT_EQ(PublishedPosterMaker::tallest(small), PublishedPosterMaker::thumbnailRendition(small));
    EXPECT_EQ(PublishedPosterMaker::tallest(small).height, 360);

    // A height that is no number, or too large for one, reads as no height.
    for (const auto& [resolution, height] : std::initializer_list<std::pair<const char*, int>>{
             {"640x360", 360}, {"640x", 0}, {"640", 0}, {"640x99999999999", 0}, {"640x360p", 360}}) {
        const auto read = PublishedPosterMaker::h264Renditions(
            std::string("#EXT-X-STREAM-INF:CODECS=\"avc1\",RESOLUTION=") + resolution + "\nv.m3u8\n", master);
        ASSERT_EQ(read.size(), 1u) << resolution;
        EXPECT_EQ(read[0].height, height) << resolution;
    }
}

TEST(PublishedPosterMaker, RefusesAVideoWithoutAnH264Rendition) {
    auto fetcher = std::make_shared<NoFetcher>("#EXTM3U\n" + stream("hvc1.2.4.L123.B0", 1080, "v.m3u8"));
    try {
        runBlocking(PublishedPosterMaker::open(master, fetcher, "/nonexistent", Tools{}));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(), "The video has no H.264 rendition, so Quarlo cannot read its frames.");
    }
}
