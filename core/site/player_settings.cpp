#include "site/player_settings.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "platform/crypto.h"
#include "site/site_settings.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace QuarloCore {

namespace {

// A number as the English number format writes it: 2 as "2", 2.5 as "2.5".
std::string numberText(double value) {
    if (std::trunc(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

} // namespace

const PlayerSettings& PlayerSettings::defaults() {
    static const PlayerSettings settings;
    return settings;
}

const ObjectHeaders& PlayerSettings::objectHeaders() { return ObjectHeaders::noCacheJSON(); }

json::value PlayerSettings::toJson() const {
    json::object object{
        {"version", version}, {"autoplay", autoplay}, {"muted", muted}, {"loop", loop}, {"ui", ui.toJson()}};
    if (colors && !colors->isEmpty()) object["colors"] = colors->toJson();
    return object;
}

PlayerSettings PlayerSettings::fromJson(const json::value& value) {
    const auto* object = value.if_object();
    if (!object) throw DecodingError::typeMismatch("The player settings are not a JSON object.");
    const CheckedReader reader(*object);
    PlayerSettings settings;
    settings.autoplay = reader.boolean("autoplay").value_or(false);
    settings.muted = reader.boolean("muted").value_or(false);
    settings.loop = reader.boolean("loop").value_or(false);
    if (const auto* ui = reader.object("ui")) settings.ui = PlayerUISettings::fromJson(*ui);
    settings.colors = reader.colorSet<PlayerColors>("colors");
    return settings;
}

PlayerSettings PlayerSettings::fromJsonData(std::span<const std::uint8_t> data) {
    json::value value;
    try {
        value = parseJson(asText(data));
    } catch (const std::exception&) {
        return defaults();
    }
    const auto* object = value.if_object();
    if (!object) return defaults();
    const auto* stated = object->if_contains("version");
    if (stated && stated->is_number()) {
        const double number = stated->to_number<double>();
        if (number > version)
            throw QuarloError::metadata(SiteFolder::playerSettings() + " has version " + numberText(number) +
                                        ", from a newer version of Quarlo. This app reads version " +
                                        std::to_string(version) + ". Update the app.");
    }
    return fromJson(value);
}

Bytes PlayerSettings::jsonData() const {
    const std::string text = writeJson(toJson(), JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

Async<PlayerSettings> readPlayerSettings(std::shared_ptr<Bucket> bucket) {
    co_await checkCancellation();
    const auto data = co_await bucket->getObject(SiteFolder::playerSettings());
    if (!data) co_return PlayerSettings::defaults();
    co_return PlayerSettings::fromJsonData(*data);
}

Async<void> writePlayerSettings(std::shared_ptr<Bucket> bucket, PlayerSettings settings) {
    co_await checkCancellation();
    RequestBody body(settings.jsonData());
    co_await bucket->putObject(SiteFolder::playerSettings(), std::move(body), PlayerSettings::objectHeaders());
}

Async<PlayerSettings> changePlayerSettings(std::shared_ptr<Bucket> bucket,
                                           std::function<PlayerSettings(PlayerSettings stored)> change) {
    co_await checkCancellation();
    const ObjectRewrite rewrite{bucket, SiteFolder::playerSettings(), PlayerSettings::objectHeaders(),
                                RetryPolicy{0, {}}, std::string(SiteSettings::writeIDsMember)};
    const auto decode = [](const std::optional<TaggedObject>& stored) {
        return stored ? PlayerSettings::fromJsonData(stored->data) : PlayerSettings::defaults();
    };
    std::optional<PlayerSettings> result;
    std::optional<TaggedObject> readBack;
    std::exception_ptr failure;
    try {
        co_await rewrite.run(
            [&](const std::optional<TaggedObject>& stored) -> std::optional<Bytes> {
                result = change(decode(stored));
                return result->jsonData();
            },
            readBack);
        // A later change of another computer's may have been made over the write since.
        if (readBack) result = decode(readBack);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ObjectRewrite::isExhausted(failure, rewrite.key)) throw SiteSettings::conflictError();
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

} // namespace QuarloCore
