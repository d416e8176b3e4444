#include "adapters/core_conversions.h"

#include "foundation/quarlo_error.h"

namespace Quarlo {

using QuarloCore::QuarloError;

QuarloCore::AudioLoudness toCore(AudioLoudness loudness) {
    switch (loudness) {
    case AudioLoudness::original: return QuarloCore::AudioLoudness::original;
    case AudioLoudness::web: return QuarloCore::AudioLoudness::web;
    case AudioLoudness::broadcast: break;
    }
    return QuarloCore::AudioLoudness::broadcast;
}

AudioLoudness fromCore(QuarloCore::AudioLoudness loudness) {
    switch (loudness) {
    case QuarloCore::AudioLoudness::original: return AudioLoudness::original;
    case QuarloCore::AudioLoudness::web: return AudioLoudness::web;
    case QuarloCore::AudioLoudness::broadcast: break;
    }
    return AudioLoudness::broadcast;
}

QuarloCore::VideoVisibility toCore(Visibility visibility) {
    return visibility == Visibility::unlisted ? QuarloCore::VideoVisibility::unlisted
                                              : QuarloCore::VideoVisibility::public_;
}

Visibility fromCore(QuarloCore::VideoVisibility visibility) {
    return visibility == QuarloCore::VideoVisibility::unlisted ? Visibility::unlisted : Visibility::public_;
}

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

QuarloCore::HomePageSettings toCore(const HomePageSettings& home) {
    return QuarloCore::HomePageSettings(home.isPublic, home.title, home.showsSearch,
                                        static_cast<QuarloCore::HomePageSettings::Sort>(home.sort),
                                        static_cast<QuarloCore::HomePageSettings::PosterSize>(home.posterSize));
}

HomePageSettings fromCore(const QuarloCore::HomePageSettings& home) {
    return HomePageSettings{home.isPublic, home.title, home.showsSearch, static_cast<HomePageSettings::Sort>(home.sort),
                            static_cast<HomePageSettings::PosterSize>(home.posterSize)};
}

std::vector<QuarloCore::WebOrigin> toCore(const std::vector<WebOrigin>& origins) {
    std::vector<QuarloCore::WebOrigin> converted;
    for (const auto& origin : origins) converted.push_back(origin.core());
    return converted;
}

std::vector<WebOrigin> fromCore(const std::vector<QuarloCore::WebOrigin>& origins) {
    std::vector<WebOrigin> converted;
    for (const auto& origin : origins) converted.emplace_back(origin);
    return converted;
}

} // namespace

QuarloCore::VideoDetails toCore(const VideoDetails& details) {
    return QuarloCore::VideoDetails(details.title(), view(details.reference()), view(details.description()),
                                    toCore(details.visibility()));
}

VideoDetails fromCore(const QuarloCore::VideoDetails& details) {
    return VideoDetails::make(details.title, view(details.reference), view(details.description),
                              fromCore(details.visibility));
}

QuarloCore::Hostname toCore(const Hostname& host) {
    auto core = QuarloCore::Hostname::make(host.name());
    if (!core) throw QuarloError::config("“" + host.name() + "” is not a valid hostname.");
    return *core;
}

Hostname fromCore(const QuarloCore::Hostname& host) {
    auto parsed = Hostname::parse(host.name());
    if (!parsed) throw QuarloError::config("“" + host.name() + "” is not a valid hostname.");
    return *parsed;
}

SiteSettings fromCore(const QuarloCore::SiteSettings& site, std::string accountID, std::string bucket) {
    return SiteSettings{
        std::move(accountID),
        std::move(bucket),
        site.path,
        fromCore(site.mediaHost),
        fromCore(site.pageHost),
        site.pagePath,
        fromCore(site.homePage),
        EmbedSettings{static_cast<EmbedSettings::Sites>(site.embeds.sites), fromCore(site.embeds.origins)},
        fromCore(site.mediaOrigins),
        site.mediaZoneID,
        fromCore(site.audioLoudness)};
}

QuarloCore::SiteSettings toCore(const SiteSettings& site, QuarloCore::SiteSettings rest) {
    rest.path = site.folderPath;
    rest.pagePath = site.pagePath;
    rest.mediaHost = toCore(site.mediaHost);
    rest.pageHost = toCore(site.pageHost);
    rest.embeds = QuarloCore::EmbedSettings(static_cast<QuarloCore::EmbedSettings::Sites>(site.embeds.sites),
                                            toCore(site.embeds.origins));
    rest.mediaOrigins = toCore(site.mediaOrigins);
    rest.homePage = toCore(site.homePage);
    rest.mediaZoneID = site.mediaZoneID;
    rest.audioLoudness = toCore(site.audioLoudness);
    return rest;
}

JobProgress fromCore(const QuarloCore::PublishProgress& progress) {
    return JobProgress{static_cast<JobProgress::Stage>(progress.stage),
                       progress.stageFraction,
                       progress.stageETA,
                       progress.totalETA,
                       progress.encodeSpeed,
                       progress.uploadedBytes,
                       progress.uploadTotalBytes,
                       progress.uploadRate};
}

LibraryReadProgress fromCore(const QuarloCore::LibraryReadProgress& progress) {
    if (const auto* listing = std::get_if<QuarloCore::LibraryReadProgress::Listing>(&progress.value))
        return LibraryReadProgress::listing(listing->folders);
    const auto& reading = std::get<QuarloCore::LibraryReadProgress::Reading>(progress.value);
    return LibraryReadProgress::reading(reading.read, reading.total);
}

PosterImage fromCore(const QuarloCore::Poster& poster) {
    return PosterImage{poster.name, poster.jpeg, poster.width, poster.height, poster.time};
}

QuarloCore::Poster toCore(const PosterImage& image) {
    QuarloCore::Poster poster = QuarloCore::Poster::fromJPEG(image.jpeg, image.time);
    poster.name = image.name;
    return poster;
}

namespace {

VideoRecord recordOf(const QuarloCore::VideoMetadata& metadata) {
    VideoRecord record{Quarlo::fromCore(metadata.details),
                       std::nullopt,
                       metadata.duration,
                       metadata.created,
                       metadata.updated,
                       std::nullopt,
                       std::nullopt};
    if (metadata.poster)
        record.poster = PosterInfo{metadata.poster->name, metadata.poster->size.width, metadata.poster->size.height};
    if (metadata.size) record.size = VideoSize{metadata.size->width, metadata.size->height};
    if (metadata.audio) {
        if (metadata.audio->hasTrack()) {
            const auto loudness = metadata.audio->loudness();
            record.audio =
                VideoAudio::track(loudness ? std::optional<AudioLoudness>(Quarlo::fromCore(*loudness)) : std::nullopt);
        } else {
            record.audio = VideoAudio::noTrack();
        }
    }
    return record;
}

QuarloCore::VideoMetadata metadataOf(const VideoRecord& record) {
    std::optional<QuarloCore::PosterFile> poster;
    if (record.poster)
        poster = QuarloCore::PosterFile(record.poster->name,
                                        QuarloCore::PixelSize{record.poster->width, record.poster->height});
    std::optional<QuarloCore::PixelSize> size;
    if (record.size) size = QuarloCore::PixelSize{record.size->width, record.size->height};
    std::optional<QuarloCore::VideoAudio> audio;
    if (record.audio) {
        if (const auto* track = std::get_if<VideoAudio::Track>(&record.audio->value))
            audio = QuarloCore::VideoAudio::track(track->loudness ? std::optional(Quarlo::toCore(*track->loudness))
                                                                  : std::nullopt);
        else
            audio = QuarloCore::VideoAudio::noTrack();
    }
    return QuarloCore::VideoMetadata(Quarlo::toCore(record.details), poster, record.duration, size, record.created,
                                     record.updated, audio);
}

} // namespace

LibraryEntry fromCore(const QuarloCore::LibraryVideo& video) {
    LibraryEntry::MetadataFile file = LibraryEntry::MetadataFile::missing();
    if (const auto* metadata = video.metadata())
        file = LibraryEntry::MetadataFile::valid(recordOf(*metadata));
    else if (const auto* unreadable =
                 std::get_if<QuarloCore::LibraryVideo::MetadataFile::Unreadable>(&video.metadataFile.value))
        file = LibraryEntry::MetadataFile::unreadable(unreadable->reason);
    LibraryEntry entry = LibraryEntry::make(video.folder, video.prefix, std::move(file), video.isComplete);
    entry.recordWriteID.latest = video.recordWriteID.latest;
    return entry;
}

QuarloCore::LibraryVideo toCore(const LibraryEntry& entry) {
    auto file = QuarloCore::LibraryVideo::MetadataFile::missing();
    if (const auto* record = entry.metadataFile.record())
        file = QuarloCore::LibraryVideo::MetadataFile::valid(metadataOf(*record));
    else if (const auto* unreadable = std::get_if<LibraryEntry::MetadataFile::Unreadable>(&entry.metadataFile.value))
        file = QuarloCore::LibraryVideo::MetadataFile::unreadable(unreadable->reason);
    QuarloCore::LibraryVideo video(entry.folder, entry.prefix, std::move(file), entry.isComplete);
    video.recordWriteID.latest = entry.recordWriteID.latest;
    return video;
}

} // namespace Quarlo
