#include "media/published_poster_maker.h"

#include "foundation/quarlo_error.h"
#include "media/playlist_text.h"
#include "media/poster_maker.h"
#include "media/remove_item_quietly.h"
#include "platform/crypto.h"
#include "platform/files.h"

#include <boost/url/parse.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace QuarloCore {

namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

boost::urls::url resolved(const boost::urls::url& base, std::string_view reference) {
    boost::urls::url result;
    const auto parsed = boost::urls::parse_uri_reference(reference);
    if (!parsed)
        throw QuarloError::manifest("the playlist names an address that Quarlo cannot read: " + std::string(reference));
    if (const auto done = boost::urls::resolve(base, *parsed, result); !done)
        throw QuarloError::manifest("the playlist names an address that Quarlo cannot read: " + std::string(reference));
    return result;
}

// The files of a media playlist (its map and its segments), each once, in order, and its length.
struct MediaPlaylist {
    std::vector<boost::urls::url> files;
    double duration = 0;
};

MediaPlaylist mediaPlaylist(std::string_view playlist, const boost::urls::url& address) {
    MediaPlaylist result;
    std::set<std::string> seen;
    auto add = [&](std::string_view reference) {
        auto url = resolved(address, reference);
        if (seen.insert(std::string(url.buffer())).second) result.files.push_back(std::move(url));
    };
    for (const auto& line : playlistLines(playlist)) {
        if (line.starts_with("#EXT-X-MAP:")) {
            const auto attributes = playlistAttributes(std::string_view(line).substr(11));
            if (const auto uri = attributes.find("URI"); uri != attributes.end()) add(uri->second);
        } else if (line.starts_with("#EXTINF:")) {
            result.duration += std::strtod(line.c_str() + 8, nullptr);
        } else if (!line.empty() && !line.starts_with("#")) {
            add(line);
        }
    }
    return result;
}

// The rendition's files one after the other: its init segment and media as one stream.
Async<double> download(const PublishedPosterMaker::Rendition& rendition, std::shared_ptr<MediaFetcher> fetcher,
                       std::filesystem::path file) {
    const auto playlist =
        mediaPlaylist(text(co_await fetcher->data(rendition.playlist, std::nullopt)), rendition.playlist);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& part : playlist.files) {
        const Bytes data = co_await fetcher->data(part, std::nullopt);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    out.close();
    if (!out)
        throw QuarloError::source("Quarlo could not keep the frames of the video in " + file.parent_path().string());
    co_return playlist.duration;
}

} // namespace

QuarloError frameTimeError(double seconds) {
    std::ostringstream written;
    written << seconds;
    return QuarloError::source(written.str() + " s is not a valid frame time.");
}

std::vector<PublishedPosterMaker::Rendition> PublishedPosterMaker::h264Renditions(std::string_view master,
                                                                                  const boost::urls::url& address) {
    std::vector<Rendition> renditions;
    const auto lines = playlistLines(master);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("#EXT-X-STREAM-INF:")) continue;
        const auto attributes = playlistAttributes(std::string_view(lines[i]).substr(18));
        const auto codecs = attributes.find("CODECS");
        if (codecs == attributes.end() || codecs->second.find("avc1") == std::string::npos) continue;
        int height = 0;
        if (const auto resolution = attributes.find("RESOLUTION"); resolution != attributes.end()) {
            const auto x = resolution->second.find('x');
            if (x != std::string::npos) {
                // The digits after the "x"; none, or a number too large for a height, reads as 0.
                const std::string_view digits = std::string_view(resolution->second).substr(x + 1);
                if (std::from_chars(digits.data(), digits.data() + digits.size(), height).ec != std::errc()) height = 0;
            }
        }
        std::size_t uri = i + 1;
        while (uri < lines.size() && (lines[uri].empty() || lines[uri].starts_with("#"))) ++uri;
        if (uri == lines.size()) break;
        renditions.push_back(Rendition{resolved(address, lines[uri]), height});
        i = uri;
    }
    return renditions;
}

PublishedPosterMaker::Rendition PublishedPosterMaker::tallest(const std::vector<Rendition>& renditions) {
    const Rendition* best = &renditions.front();
    for (const auto& rendition : renditions)
        if (rendition.height > best->height) best = &rendition;
    return *best;
}

PublishedPosterMaker::Rendition PublishedPosterMaker::thumbnailRendition(const std::vector<Rendition>& renditions) {
    const Rendition* best = nullptr;
    for (const auto& rendition : renditions)
        if (rendition.height >= 480 && (!best || rendition.height < best->height)) best = &rendition;
    return best ? *best : tallest(renditions);
}

Async<std::shared_ptr<PublishedPosterMaker>> PublishedPosterMaker::open(boost::urls::url master,
                                                                        std::shared_ptr<MediaFetcher> fetcher,
                                                                        std::filesystem::path temporaryFolder,
                                                                        Tools tools) {
    const auto renditions = h264Renditions(text(co_await fetcher->data(master, std::nullopt)), master);
    if (renditions.empty())
        throw QuarloError::source("The video has no H.264 rendition, so Quarlo cannot read its frames.");
    const Rendition large = tallest(renditions);
    const Rendition small = thumbnailRendition(renditions);

    const std::filesystem::path folder = temporaryFolder / ("published-frames-" + randomUUID());
    std::filesystem::create_directories(folder);
    const std::filesystem::path largeFile = folder / "frames.mp4";
    const std::filesystem::path smallFile = large == small ? largeFile : folder / "thumbnails.mp4";
    std::exception_ptr failure;
    double duration = 0;
    try {
        duration = co_await download(large, fetcher, largeFile);
        if (smallFile != largeFile) co_await download(small, fetcher, smallFile);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeItemQuietly(folder);
        std::rethrow_exception(failure);
    }
    co_return std::shared_ptr<PublishedPosterMaker>(
        new PublishedPosterMaker(std::move(tools), folder, largeFile, smallFile, duration));
}

PublishedPosterMaker::PublishedPosterMaker(Tools tools, std::filesystem::path folder, std::filesystem::path tallest,
                                           std::filesystem::path thumbnail, double duration)
    : tools_(std::move(tools)), folder_(std::move(folder)), tallest_(std::move(tallest)),
      thumbnail_(std::move(thumbnail)), duration_(duration) {}

PublishedPosterMaker::~PublishedPosterMaker() { removeItemQuietly(folder_); }

Async<Poster> PublishedPosterMaker::frame(double seconds) const { co_return co_await frameOf(tallest_, seconds); }

Async<Poster> PublishedPosterMaker::thumbnail(double seconds) const { co_return co_await frameOf(thumbnail_, seconds); }

Async<Poster> PublishedPosterMaker::frameOf(std::filesystem::path video, double seconds) const {
    if (!std::isfinite(seconds) || seconds < 0) throw frameTimeError(seconds);
    Bytes jpeg = co_await PosterMaker::frameJPEG(tools_, std::move(video), seconds);
    if (jpeg.empty()) throw frameTimeError(seconds);
    co_return Poster::fromJPEG(std::move(jpeg), seconds);
}

} // namespace QuarloCore
