// The error of the simulated publish service, shared with the simulated poster source.
#pragma once

#include <exception>
#include <string>
#include <variant>

namespace Quarlo {

class SimulatedPublishError : public std::exception {
public:
    struct NotAVideo { std::string fileName; bool operator==(const NotAVideo&) const = default; };
    struct NotSubtitles { std::string fileName; bool operator==(const NotSubtitles&) const = default; };
    struct InvalidName { std::string name; bool operator==(const InvalidName&) const = default; };
    struct InvalidFrameTime { double time = 0; bool operator==(const InvalidFrameTime&) const = default; };
    struct NotAnImage { std::string fileName; bool operator==(const NotAnImage&) const = default; };
    struct UploadFailed { bool operator==(const UploadFailed&) const = default; };
    struct NoPosterFrame { bool operator==(const NoPosterFrame&) const = default; };
    using Case = std::variant<NotAVideo, NotSubtitles, InvalidName, InvalidFrameTime, NotAnImage, UploadFailed,
                              NoPosterFrame>;

    explicit SimulatedPublishError(Case value);
    static SimulatedPublishError notAVideo(std::string fileName) { return SimulatedPublishError(NotAVideo{std::move(fileName)}); }
    static SimulatedPublishError notSubtitles(std::string fileName) {
        return SimulatedPublishError(NotSubtitles{std::move(fileName)});
    }
    static SimulatedPublishError invalidName(std::string name) { return SimulatedPublishError(InvalidName{std::move(name)}); }
    static SimulatedPublishError invalidFrameTime(double time) { return SimulatedPublishError(InvalidFrameTime{time}); }
    static SimulatedPublishError notAnImage(std::string fileName) { return SimulatedPublishError(NotAnImage{std::move(fileName)}); }
    static SimulatedPublishError uploadFailed() { return SimulatedPublishError(UploadFailed{}); }
    static SimulatedPublishError noPosterFrame() { return SimulatedPublishError(NoPosterFrame{}); }

    const Case& value() const { return case_; }
    bool operator==(const SimulatedPublishError& other) const { return case_ == other.case_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    Case case_;
    std::string description_;
};

} // namespace Quarlo
