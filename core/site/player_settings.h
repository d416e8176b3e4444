// The player settings file "_quarlo/player.json": autoplay, muted start, loop, the player's
// interface options and its colours.
#pragma once

#include "foundation/bucket_types.h"
#include "platform/async.h"
#include "platform/json.h"
#include "site/player_colors.h"
#include "site/player_ui.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace QuarloCore {

class Bucket;

struct PlayerSettings {
    static constexpr int version = 1;

    bool autoplay = false;
    bool muted = false;
    bool loop = false;
    PlayerUISettings ui;
    std::optional<PlayerColors> colors;

    bool operator==(const PlayerSettings&) const = default;

    // Everything false or absent: what a missing or unreadable file reads as.
    static const PlayerSettings& defaults();
    // Content-Type "application/json", Cache-Control "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();

    json::value toJson() const;
    // Every member read leniently; throws DecodingError only when the value is not an object.
    static PlayerSettings fromJson(const json::value& value);
    // The defaults for bytes that are not a JSON object; QuarloError::metadata for a "version"
    // above 1.
    static PlayerSettings fromJsonData(std::span<const std::uint8_t> data);
    // Pretty, keys sorted, "/" unescaped.
    Bytes jsonData() const;
};

// The file, or the defaults when the bucket has none.
Async<PlayerSettings> readPlayerSettings(std::shared_ptr<Bucket> bucket);
// Replaces the file whole, without a write condition.
Async<void> writePlayerSettings(std::shared_ptr<Bucket> bucket, PlayerSettings settings);
// Writes what `change` makes of the file as read (the defaults when the bucket has none) on
// the ETag that was read; a write refused because another computer wrote the file in between
// reads it again and changes it again (foundation/object_rewrite.h). Throws
// SiteSettings::conflictError after the last refusal. Returns the settings as they stand
// afterwards: a write found landed when the file was read back gives the file as read back,
// with what another computer changed over it since.
Async<PlayerSettings> changePlayerSettings(std::shared_ptr<Bucket> bucket,
                                           std::function<PlayerSettings(PlayerSettings stored)> change);

} // namespace QuarloCore
