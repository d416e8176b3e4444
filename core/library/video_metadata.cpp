#include "library/video_metadata.h"

#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "media/poster.h"
#include "platform/json.h"
#include "platform/unicode.h"

namespace QuarloCore {

namespace {

std::string curlyQuoted(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// CR LF, then every remaining CR, become LF.
std::string unixLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::optional<std::string> nonEmpty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

Timestamp timestamp(const json::object& object, std::string_view key) {
    const auto& text = RecordJson::string(RecordJson::required(object, key), key);
    auto time = iso8601Style().parse(text);
    if (!time) throw DecodingError::dataCorrupted(curlyQuoted(text) + " is not an ISO 8601 date");
    return *time;
}

} // namespace

std::string_view toString(VideoVisibility visibility) {
    return visibility == VideoVisibility::unlisted ? "unlisted" : "public";
}

std::optional<VideoVisibility> parseVideoVisibility(std::string_view text) {
    if (text == "public") return VideoVisibility::public_;
    if (text == "unlisted") return VideoVisibility::unlisted;
    return std::nullopt;
}

VideoDetails VideoDetails::withChanges(const VideoDetails& stored, const VideoDetails& read,
                                       const VideoDetails& edited) {
    return withChangedMembers(stored, read, edited, &VideoDetails::title, &VideoDetails::reference,
                              &VideoDetails::description, &VideoDetails::visibility);
}

VideoDetails::VideoDetails(std::string_view title, std::optional<std::string_view> reference,
                           std::optional<std::string_view> description, VideoVisibility visibility)
    : title(trimWhitespaceAndNewlines(title)), visibility(visibility) {
    if (reference) this->reference = nonEmpty(trimWhitespaceAndNewlines(*reference));
    if (description) this->description = nonEmpty(trimWhitespaceAndNewlines(unixLineBreaks(*description)));
}

PosterFile::PosterFile(const Poster& poster) : name(poster.name), size{poster.width, poster.height} {}

bool PosterFile::isPlainFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

json::value PosterFile::toJson() const {
    return json::object{{"name", name}, {"width", size.width}, {"height", size.height}};
}

PosterFile PosterFile::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "a poster");
    std::string name(RecordJson::string(RecordJson::required(object, "name"), "name"));
    if (!isPlainFileName(name)) throw DecodingError::dataCorrupted(curlyQuoted(name) + " is not a plain file name");
    const auto width = RecordJson::integer(RecordJson::required(object, "width"), "width");
    const auto height = RecordJson::integer(RecordJson::required(object, "height"), "height");
    return PosterFile(std::move(name), PixelSize{width, height});
}

std::optional<AudioLoudness> VideoAudio::loudness() const {
    if (const auto* track = std::get_if<Track>(&value)) return track->loudness;
    return std::nullopt;
}

VideoMetadata::VideoMetadata(VideoDetails details, std::optional<PosterFile> poster, std::optional<double> duration,
                             std::optional<PixelSize> size, Timestamp created, Timestamp updated,
                             std::optional<VideoAudio> audio)
    : details(std::move(details)), poster(std::move(poster)), duration(duration), size(size), created(created),
      updated(updated), audio(audio) {}

VideoMetadata VideoMetadata::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "video.json");

    const auto version = RecordJson::integer(RecordJson::required(object, "version"), "version");
    if (version != VideoMetadata::version) {
        const std::string n = std::to_string(version);
        if (version <= 0) throw QuarloError::metadata("video.json has version " + n + ", which is not valid.");
        throw QuarloError::metadata("video.json has version " + n + ", from a newer version of Quarlo. " +
                                    "This app reads version " + std::to_string(VideoMetadata::version) +
                                    ". Update the app.");
    }

    const auto width = RecordJson::optionalInteger(object, "width");
    const auto height = RecordJson::optionalInteger(object, "height");

    VideoVisibility visibility = VideoVisibility::public_;
    if (auto text = RecordJson::optionalString(object, "visibility")) {
        auto parsed = parseVideoVisibility(*text);
        if (!parsed) throw DecodingError::dataCorrupted(curlyQuoted(*text) + " is not a visibility");
        visibility = *parsed;
    }

    const std::string title(RecordJson::string(RecordJson::required(object, "title"), "title"));
    const auto reference = RecordJson::optionalString(object, "reference");
    const auto description = RecordJson::optionalString(object, "description");

    VideoMetadata record;
    record.details = VideoDetails(title, reference, description, visibility);
    if (const auto* poster = RecordJson::member(object, "poster")) record.poster = PosterFile::fromJson(*poster);
    record.duration = RecordJson::optionalNumber(object, "duration");
    if (width && height) record.size = PixelSize{*width, *height};
    record.created = timestamp(object, "created");
    record.updated = timestamp(object, "updated");

    // The audio never fails the read: mistyped or unknown values count as absent.
    std::optional<AudioLoudness> loudness;
    const auto* loudnessValue = RecordJson::member(object, "audio_loudness");
    if (loudnessValue && loudnessValue->is_string()) loudness = parseAudioLoudness(loudnessValue->get_string());
    std::optional<bool> hasAudio;
    if (const auto* flag = RecordJson::member(object, "has_audio"); flag && flag->is_bool())
        hasAudio = flag->get_bool();
    if (hasAudio == true)
        record.audio = VideoAudio::track(loudness);
    else if (hasAudio == false)
        record.audio = VideoAudio::noTrack();
    else if (loudness)
        record.audio = VideoAudio::track(loudness);

    if (record.audio && record.audio->hasTrack() && !record.audio->loudness() && loudnessValue &&
        loudnessValue->is_string())
        record.unknownAudioLoudness = std::string(loudnessValue->get_string());
    record.end = FolderEnd::fromRecord(object);
    return record;
}

VideoMetadata VideoMetadata::fromJSONData(std::span<const std::uint8_t> data) {
    return fromJson(RecordJson::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

json::value VideoMetadata::toJson() const {
    json::object object;
    object["version"] = VideoMetadata::version;
    object["title"] = details.title;
    if (details.reference) object["reference"] = *details.reference;
    if (details.description) object["description"] = *details.description;
    object["visibility"] = toString(details.visibility);
    if (poster) object["poster"] = poster->toJson();
    if (duration) object["duration"] = *duration;
    if (size) {
        object["width"] = size->width;
        object["height"] = size->height;
    }
    object["created"] = iso8601Style().format(created);
    object["updated"] = iso8601Style().format(updated);
    if (audio) {
        if (!audio->hasTrack()) {
            object["has_audio"] = false;
        } else {
            object["has_audio"] = true;
            if (auto loudness = audio->loudness())
                object["audio_loudness"] = toString(*loudness);
            else if (unknownAudioLoudness)
                object["audio_loudness"] = *unknownAudioLoudness;
        }
    }
    if (end) end->writeTo(object);
    return object;
}

Bytes VideoMetadata::jsonData() const {
    const std::string text = writeJson(toJson(), JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

std::optional<AudioLoudness> VideoMetadata::audioLoudness() const {
    if (!audio) return std::nullopt;
    return audio->loudness();
}

std::optional<AudioLoudness> VideoMetadata::assumedAudioLoudness() const {
    if (!audio) return AudioLoudness::broadcast;
    return audio->loudness();
}

Timestamp VideoMetadata::timestampAt(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

Timestamp VideoMetadata::timestampNow() { return timestampAt(std::chrono::system_clock::now()); }

} // namespace QuarloCore
