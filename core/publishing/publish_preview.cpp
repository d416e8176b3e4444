#include "publishing/publish_preview.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "library/naming.h"
#include "publishing/publisher.h"

#include <cmath>
#include <limits>

namespace QuarloCore {

namespace {

// duration × bytes per second, truncated; a product outside the 64-bit range is held at its ends.
std::uint64_t estimateBytes(double durationSeconds, std::int64_t totalRateKbps) {
    const double bytesPerSecond = static_cast<double>(totalRateKbps) * 1000 * 0.125;
    const double bytes = durationSeconds * bytesPerSecond;
    if (std::isnan(bytes) || bytes <= 0) return 0;
    if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

std::int64_t audioRateKbps(const std::vector<AudioRendition>& audio) {
    std::int64_t rate = 0;
    for (const AudioRendition& rendition : audio) rate += rendition.bitrateKbps;
    return rate;
}

// The estimate for the renditions of the ladder and the audio renditions.
std::uint64_t estimateOf(double durationSeconds, const std::vector<Rung>& ladder,
                         const std::vector<AudioRendition>& audio, const VideoEncoder& encoder) {
    std::int64_t totalRate = audioRateKbps(audio);
    for (const Rung& rung : ladder) totalRate += encoder.targetBitrateKbps(rung);
    return estimateBytes(durationSeconds, totalRate);
}

} // namespace

Inspection Inspection::make(const std::filesystem::path& source, const SourceInfo& info, const VideoEncoder& encoder) {
    Inspection inspection;
    inspection.source = source;
    inspection.info = info;
    inspection.ladder = Ladder::rungsForSource(info.width, info.height);
    if (info.audio) inspection.audio = AudioRendition::renditions(info.audio->channels);
    const std::string fileName = source.filename().string();
    inspection.suggestedName = Naming::folderNameForFile(fileName);
    inspection.suggestedTitle = Naming::titleForFile(fileName);
    inspection.estimatedBytes = estimateOf(info.durationSeconds, inspection.ladder, inspection.audio, encoder);
    return inspection;
}

std::uint64_t Inspection::estimateFor(double durationSeconds, int width, int height, int audioChannels,
                                      const VideoEncoder& encoder) {
    const std::vector<AudioRendition> audio =
        audioChannels > 0 ? AudioRendition::renditions(audioChannels) : std::vector<AudioRendition>{};
    return estimateOf(durationSeconds, Ladder::rungsForSource(width, height), audio, encoder);
}

std::uint64_t Inspection::estimatedAudioBytes() const {
    return estimateBytes(info.durationSeconds, audioRateKbps(audio));
}

std::optional<std::string> folderNameOfPrefix(std::string_view prefix, std::string_view destinationPrefix) {
    if (!prefix.starts_with(destinationPrefix) || !prefix.ends_with('/')) return std::nullopt;
    prefix.remove_prefix(destinationPrefix.size());
    if (prefix.empty()) return std::nullopt;
    prefix.remove_suffix(1);
    if (prefix.empty() || prefix.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(prefix);
}

Async<Inspection> Publisher::inspect(std::filesystem::path source, Tools tools,
                                     std::shared_ptr<const VideoEncoder> encoder) {
    const SourceInfo info = co_await SourceInfo::probe(source, tools);
    co_return Inspection::make(source, info, *encoder);
}

Async<std::string> Publisher::freeFolderName(std::string wanted, std::set<std::string> taken, Destination destination) {
    if (const auto problem = Naming::folderNameProblem(wanted)) throw QuarloError::config(*problem);
    // The wanted name as it stands, then numbered: "episode-12", "episode-12-1", … A number at
    // its end is the name's own, never a count to go on from.
    for (std::int64_t n = 0; n <= Naming::maxNumber; ++n) {
        const std::string candidate = Naming::numbered(wanted, n);
        if (taken.contains(candidate)) continue;
        // Retried like every other bucket request of a publish: a passing 503 must not fail it.
        const bool holdsObjects = co_await withRetries(
            RetryPolicy{}, [bucket = destination.bucket, prefix = destination.folderPrefix(candidate)] {
                return bucket->prefixExists(prefix);
            });
        if (!holdsObjects) co_return candidate;
    }
    throw QuarloError::config("no free folder name for “" + wanted + "”");
}

} // namespace QuarloCore
