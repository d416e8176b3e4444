#include "common/upload_limit.h"

#include "common/enum_text.h"
#include "common/text.h"
#include "foundation/decoding_error.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QLocale>

namespace Quarlo {

using QuarloCore::DecodingError;

namespace {
std::optional<std::int64_t> integerValue(const json::value& value) {
    if (value.is_int64()) return value.as_int64();
    if (value.is_uint64() && value.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value.as_uint64());
    if (value.is_double()) {
        // 25.0 is an integer; 2.5 is not.
        const double d = value.as_double();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// The number in the user's locale (its digits and grouping), as the rest of the window shows numbers.
std::string formatted(const char* key, std::int64_t number) {
    return tr(key).replace(QStringLiteral("%lld"), QLocale().toString(static_cast<qlonglong>(number))).toStdString();
}
} // namespace

std::uint64_t UploadLimit::bytesPerSecond() const {
    if (!megabits_ || *megabits_ < 1) return 0;
    return static_cast<std::uint64_t>(*megabits_) * 125'000;
}

std::string UploadLimit::label() const {
    if (!megabits_) return modelText("Unlimited");
    return formatted("%lld Mbit/s", *megabits_);
}

const std::vector<UploadLimit>& UploadLimit::choices() {
    static const std::vector<UploadLimit> choices{unlimited(),
                                                  megabitsPerSecond(25),
                                                  megabitsPerSecond(50),
                                                  megabitsPerSecond(100),
                                                  megabitsPerSecond(250),
                                                  megabitsPerSecond(500)};
    return choices;
}

json::value UploadLimit::toJson() const { return json::value(megabits_.value_or(0)); }

UploadLimit UploadLimit::fromJson(const json::value& value) {
    auto number = integerValue(value);
    if (!number)
        throw DecodingError::typeMismatch(std::string("Expected an integer upload limit but found ") +
                                          QuarloCore::jsonKindName(value) + ".");
    return *number < 1 ? unlimited() : megabitsPerSecond(*number);
}

const std::vector<ParallelUploads>& allParallelUploads() {
    static const std::vector<ParallelUploads> all{ParallelUploads::one, ParallelUploads::two, ParallelUploads::four,
                                                  ParallelUploads::eight};
    return all;
}

const std::vector<UploadPartSize>& allUploadPartSizes() {
    static const std::vector<UploadPartSize> all{UploadPartSize::mib5, UploadPartSize::mib8, UploadPartSize::mib16,
                                                 UploadPartSize::mib32};
    return all;
}

std::optional<ParallelUploads> parallelUploads(std::int64_t raw) {
    return caseWithRawValue(allParallelUploads(), raw,
                            [](ParallelUploads value) { return std::int64_t(rawValue(value)); });
}

std::optional<UploadPartSize> uploadPartSize(std::int64_t raw) {
    return caseWithRawValue(allUploadPartSizes(), raw,
                            [](UploadPartSize value) { return std::int64_t(rawValue(value)); });
}

std::string label(UploadPartSize size) { return formatted("%lld MiB", rawValue(size)); }

json::value UploadTuning::toJson() const {
    return json::object{{"parallelUploads", rawValue(parallelUploads)}, {"partSize", rawValue(partSize)}};
}

UploadTuning UploadTuning::fromJson(const json::value& value) {
    if (!value.is_object())
        throw DecodingError::typeMismatch(std::string("Expected an upload tuning object but found ") +
                                          QuarloCore::jsonKindName(value) + ".");
    const auto& object = value.as_object();
    UploadTuning tuning;
    if (auto found = object.find("parallelUploads"); found != object.end())
        if (auto raw = integerValue(found->value()))
            tuning.parallelUploads = Quarlo::parallelUploads(*raw).value_or(ParallelUploads::eight);
    if (auto found = object.find("partSize"); found != object.end())
        if (auto raw = integerValue(found->value()))
            tuning.partSize = uploadPartSize(*raw).value_or(UploadPartSize::mib32);
    return tuning;
}

} // namespace Quarlo
