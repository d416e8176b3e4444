#include "simulation/simulated_publish_error.h"

#include <QCoreApplication>

#include <cstdio>

namespace Quarlo {

namespace {
std::string localized(const char* key, const std::string& value = {}) {
    return QCoreApplication::translate("Quarlo", key).replace(QStringLiteral("%@"), QString::fromStdString(value)).toStdString();
}
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

SimulatedPublishError::SimulatedPublishError(Case value) : case_(std::move(value)) {
    description_ = std::visit(
        Overloaded{
            [](const NotAVideo& c) { return localized("Quarlo cannot read “%@” as a video.", c.fileName); },
            [](const NotSubtitles& c) {
                return localized("“%@” is not a subtitle file. Quarlo reads WebVTT and SubRip files.", c.fileName);
            },
            [](const InvalidName& c) {
                return localized("“%@” is not a valid name. Use lowercase letters, digits and single hyphens.", c.name);
            },
            [](const InvalidFrameTime& c) {
                char time[64];
                std::snprintf(time, sizeof time, "%lf", c.time);
                return localized("%@ s is not a valid frame time.", time);
            },
            [](const NotAnImage& c) { return localized("%@ is not an image file that Quarlo can read.", c.fileName); },
            [](const UploadFailed&) {
                return localized("The upload failed after 5 attempts: storage returned 503 Service Unavailable. This "
                                 "failure is simulated.");
            },
            [](const NoPosterFrame&) { return localized("Each frame is almost black. This failure is simulated."); },
        },
        case_);
}

} // namespace Quarlo
