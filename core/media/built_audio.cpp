#include "media/built_audio.h"

#include "media/audio_encoder.h"
#include "media/mpd_document.h"
#include "media/packaged_files.h"
#include "media/packager.h"
#include "media/playlist_text.h"
#include "media/remove_item_quietly.h"
#include "platform/files.h"
#include "platform/task_group.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <numeric>

namespace QuarloCore {

// ---------------------------------------------------------------------------------------
// Building

namespace {

// The share done of each rendition's encode; encoding is nine tenths of the work.
struct EncodeShares {
    std::mutex mutex;
    std::vector<double> done;
    std::function<void(double)> onFraction;

    void report(std::size_t index, double fraction) {
        double total;
        {
            std::lock_guard lock(mutex);
            done[index] = fraction;
            total = std::accumulate(done.begin(), done.end(), 0.0) / static_cast<double>(done.size());
        }
        if (onFraction) onFraction(0.9 * total);
    }
};

// One encode per rendition, each reporting its share.
std::vector<std::function<Async<EncodedAudio>()>> encodeTasks(const Tools& tools, const AudioSource& source,
                                                              const std::vector<AudioRendition>& renditions,
                                                              AudioLoudness loudness,
                                                              const std::filesystem::path& encodeDirectory,
                                                              std::shared_ptr<EncodeShares> shares) {
    std::vector<std::function<Async<EncodedAudio>()>> encodes;
    for (std::size_t i = 0; i < renditions.size(); ++i) {
        encodes.push_back([tools, source, rendition = renditions[i], loudness, encodeDirectory, shares, i]() {
            return AudioEncoder::encode(tools.ffmpeg, source, rendition, loudness, encodeDirectory,
                                        [shares, i](double fraction) { shares->report(i, fraction); });
        });
    }
    return encodes;
}

// Packages and chunks the encoded renditions into the built directory.
Async<void> package(BuiltAudio& built, Tools tools, std::filesystem::path packageDirectory,
                    std::uint64_t maxChunkBytes) {
    std::vector<PackagedStream> streams =
        co_await Packager::run({}, built.audio, tools, Packager::segmentSeconds, packageDirectory);
    const PackagedFiles files =
        co_await chunkAndRewrite(std::move(streams), packageDirectory, built.directory, maxChunkBytes);
    built.media = files.media;
    for (const auto& name : files.manifests) {
        if (name != "master.m3u8" && name != "manifest.mpd") built.playlists.push_back(name);
    }
    // The two manifests of the audio alone are merged into the published ones, never
    // uploaded themselves.
    built.master = readTextFile(built.directory / "master.m3u8");
    built.mpd = readTextFile(built.directory / "manifest.mpd");
    std::filesystem::remove(built.directory / "master.m3u8");
    std::filesystem::remove(built.directory / "manifest.mpd");
}

} // namespace

Async<std::shared_ptr<BuiltAudio>> BuiltAudio::build(Tools tools, AudioSource source,
                                                     std::vector<AudioRendition> renditions, AudioLoudness loudness,
                                                     std::filesystem::path workDirectory,
                                                     std::function<void(double fraction)> onFraction,
                                                     std::uint64_t maxChunkBytes) {
    co_await checkCancellation();
    const std::filesystem::path intermediate = workDirectory / "intermediate";
    const std::filesystem::path encodeDirectory = intermediate / "encode";
    const std::filesystem::path packageDirectory = intermediate / "package";
    auto built = std::make_shared<BuiltAudio>();
    built->directory = workDirectory / "publish";
    built->work = workDirectory;
    std::filesystem::create_directories(encodeDirectory);
    std::filesystem::create_directories(built->directory);

    auto shares = std::make_shared<EncodeShares>();
    shares->done.assign(renditions.size(), 0);
    shares->onFraction = onFraction;
    built->audio = co_await collectAll(encodeTasks(tools, source, renditions, loudness, encodeDirectory, shares));

    if (!built->audio.empty()) co_await package(*built, tools, packageDirectory, maxChunkBytes);
    for (const auto& name : built->media) built->byteCount += std::filesystem::file_size(built->directory / name);
    for (const auto& name : built->playlists) built->byteCount += std::filesystem::file_size(built->directory / name);
    removeItemQuietly(intermediate);
    co_await checkCancellation();
    if (onFraction) onFraction(1);
    co_return built;
}

// ---------------------------------------------------------------------------------------
// The master playlist

namespace AudioSwitch {
namespace {

constexpr std::string_view mediaTag = "#EXT-X-MEDIA:";
constexpr std::string_view variantTag = "#EXT-X-STREAM-INF:";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isAudioLine(const std::string& line) {
    if (!startsWith(line, mediaTag)) return false;
    const auto attributes = playlistAttributes(std::string_view(line).substr(mediaTag.size()));
    const auto type = attributes.find("TYPE");
    return type != attributes.end() && type->second == "AUDIO";
}

std::string unquoted(const std::string& piece) {
    std::string value = piece.substr(piece.find('=') + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

bool isAudioCodec(const std::string& codec) {
    static const char* const prefixes[] = {"mp4a", "ac-3", "ec-3", "ac-4", "opus",
                                           "Opus", "fLaC", "flac", "alac", "mhm1"};
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* prefix) { return startsWith(codec, prefix); });
}

// A variant line whose AUDIO group and audio codecs are those of the new audio.
std::string switchedVariant(const std::string& line, const std::optional<std::string>& group,
                            const std::vector<std::string>& audioCodecs) {
    std::vector<std::string> pieces = attributePieces(std::string_view(line).substr(variantTag.size()));
    std::vector<std::string> result;
    bool hasAudio = false;
    for (const auto& piece : pieces) {
        const std::string name = pieceName(piece);
        if (name == "AUDIO") {
            if (!group) continue;
            result.push_back("AUDIO=\"" + *group + "\"");
            hasAudio = true;
        } else if (name == "CODECS") {
            std::vector<std::string> codecs;
            for (const auto& codec : commaList(unquoted(piece)))
                if (!isAudioCodec(codec)) codecs.push_back(codec);
            for (const auto& codec : audioCodecs)
                if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end()) codecs.push_back(codec);
            std::string joined;
            for (const auto& codec : codecs) joined += (joined.empty() ? "" : ",") + codec;
            result.push_back("CODECS=\"" + joined + "\"");
        } else {
            result.push_back(piece);
        }
    }
    if (group && !hasAudio) result.push_back("AUDIO=\"" + *group + "\"");
    std::string rebuilt(variantTag);
    for (std::size_t i = 0; i < result.size(); ++i) rebuilt += (i ? "," : "") + result[i];
    return rebuilt;
}

// Every `URI="` of a tag line followed by the subfolder.
std::string rebasedTag(const std::string& line, std::string_view subfolder) {
    constexpr std::string_view marker = "URI=\"";
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, start)) {
        result += line.substr(start, at + marker.size() - start);
        result += subfolder;
        result += '/';
        start = at + marker.size();
    }
    return result + line.substr(start);
}

} // namespace

std::string master(std::string_view master, std::string_view audioMaster, std::string_view subfolder) {
    std::vector<std::string> newLines;
    std::optional<std::string> group;
    std::vector<std::string> audioCodecs;
    for (const auto& line : playlistLines(audioMaster)) {
        if (isAudioLine(line)) {
            newLines.push_back(rebasedTag(line, subfolder));
            const auto attributes = playlistAttributes(std::string_view(line).substr(mediaTag.size()));
            const auto id = attributes.find("GROUP-ID");
            if (id != attributes.end() && !group) group = id->second;
        } else if (startsWith(line, variantTag)) {
            const auto attributes = playlistAttributes(std::string_view(line).substr(variantTag.size()));
            const auto codecs = attributes.find("CODECS");
            if (codecs != attributes.end())
                for (const auto& codec : commaList(codecs->second))
                    if (std::find(audioCodecs.begin(), audioCodecs.end(), codec) == audioCodecs.end())
                        audioCodecs.push_back(codec);
        }
    }
    if (newLines.empty()) group.reset();
    if (newLines.size() > 0 && !group) group = Packager::audioGroupID;

    std::vector<std::string> output;
    bool inserted = false;
    bool afterRemoved = false;
    for (const auto& line : playlistLines(master)) {
        if (isAudioLine(line)) {
            if (!inserted) output.insert(output.end(), newLines.begin(), newLines.end());
            inserted = true;
            afterRemoved = true;
            continue;
        }
        if (afterRemoved && line.empty() && newLines.empty()) {
            afterRemoved = false;
            continue;
        }
        afterRemoved = false;
        if (startsWith(line, variantTag)) {
            if (!inserted && !newLines.empty()) {
                output.insert(output.end(), newLines.begin(), newLines.end());
                output.emplace_back();
            }
            inserted = true;
            output.push_back(switchedVariant(line, group, audioCodecs));
            continue;
        }
        output.push_back(line);
    }
    return joinPlaylistLines(output);
}

// ---------------------------------------------------------------------------------------
// The DASH manifest

namespace {

bool isSet(pugi::xml_node node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == "AdaptationSet";
}

bool isAudioSet(pugi::xml_node set) {
    const std::string_view type = set.attribute("contentType").value();
    if (!type.empty()) return type == "audio";
    return startsWith(set.attribute("mimeType").value(), "audio/");
}

std::optional<long long> integer(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string mpd(std::string_view mpd, std::string_view audioMPD, std::string_view subfolder) {
    MPDDocument published = parseMPDPeriod(mpd);
    std::optional<MPDDocument> audio;
    if (!audioMPD.empty()) audio = parseMPDPeriod(audioMPD);

    MPDIDSupply setIDs(0), representationIDs(0);
    std::vector<pugi::xml_node> oldAudio;
    pugi::xml_node firstText;
    for (pugi::xml_node child = published.period.first_child(); child; child = child.next_sibling()) {
        if (!isSet(child)) continue;
        const std::string_view plusless = child.attribute("id").value();
        if (auto id = integer(plusless.substr(!plusless.empty() && plusless.front() == '+'))) setIDs.note(*id);
        if (isAudioSet(child)) {
            oldAudio.push_back(child);
            continue;
        }
        if (!firstText && std::string_view(child.attribute("contentType").value()) == "text") firstText = child;
        for (pugi::xml_node representation : child.children("Representation"))
            if (auto id = integer(representation.attribute("id").value())) representationIDs.note(*id);
    }

    const pugi::xml_node place = !oldAudio.empty() ? oldAudio.front() : firstText;
    if (audio) {
        for (pugi::xml_node child = audio->period.first_child(); child; child = child.next_sibling()) {
            if (!isSet(child) || !isAudioSet(child)) continue;
            pugi::xml_node copy =
                place ? published.period.insert_copy_before(child, place) : published.period.append_copy(child);
            const std::int64_t setID = setIDs.take();
            copy.attribute("id") ? copy.attribute("id").set_value(setID) : copy.append_attribute("id").set_value(setID);
            for (pugi::xml_node representation : copy.children("Representation")) {
                if (!representation.attribute("id")) representation.append_attribute("id");
                representation.attribute("id").set_value(representationIDs.take());
            }
            rebaseMediaReferences(copy, subfolder);
        }
    }
    for (pugi::xml_node set : oldAudio) published.period.remove_child(set);
    return serializeMPD(*published.document);
}

} // namespace AudioSwitch
} // namespace QuarloCore
