// How this computer uploads: the bandwidth cap of a site's uploads and how uploads are split.
#pragma once

#include "platform/json_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

namespace json = boost::json;

class UploadLimit {
public:
    static UploadLimit megabitsPerSecond(std::int64_t megabits) { return UploadLimit(megabits); }
    static UploadLimit unlimited() { return UploadLimit(std::nullopt); }

    // The cap in megabits per second; none when unlimited.
    std::optional<std::int64_t> megabits() const { return megabits_; }
    bool isUnlimited() const { return !megabits_; }
    // The cap in bytes per second (n × 125,000); 0 for no cap.
    std::uint64_t bytesPerSecond() const;
    // "%lld Mbit/s" or "Unlimited", localized.
    std::string label() const;
    bool operator==(const UploadLimit&) const = default;

    // The values the pickers offer, in their order.
    static const std::vector<UploadLimit>& choices();

    // One integer: n, or 0 for unlimited.
    json::value toJson() const;
    // An integer below 1 is unlimited; anything but an integer throws QuarloCore::DecodingError.
    static UploadLimit fromJson(const json::value& value);

private:
    explicit UploadLimit(std::optional<std::int64_t> megabits) : megabits_(megabits) {}
    std::optional<std::int64_t> megabits_;
};

enum class ParallelUploads { one = 1, two = 2, four = 4, eight = 8 };
enum class UploadPartSize { mib5 = 5, mib8 = 8, mib16 = 16, mib32 = 32 };

const std::vector<ParallelUploads>& allParallelUploads();
const std::vector<UploadPartSize>& allUploadPartSizes();
std::optional<ParallelUploads> parallelUploads(std::int64_t rawValue);
std::optional<UploadPartSize> uploadPartSize(std::int64_t rawValue);
inline int rawValue(ParallelUploads value) { return static_cast<int>(value); }
inline int rawValue(UploadPartSize value) { return static_cast<int>(value); }
// "%lld MiB", localized.
std::string label(UploadPartSize size);

struct UploadTuning {
    ParallelUploads parallelUploads = ParallelUploads::eight;
    UploadPartSize partSize = UploadPartSize::mib32;
    bool operator==(const UploadTuning&) const = default;

    // The part size in bytes.
    std::uint64_t partSizeBytes() const { return static_cast<std::uint64_t>(rawValue(partSize)) * 1'048'576; }

    json::value toJson() const;
    // Needs an object (else QuarloCore::DecodingError); each unreadable key falls back on its own.
    static UploadTuning fromJson(const json::value& value);
};

} // namespace Quarlo
