// The values that several models show the same way: a notice with its own identity, and the
// state of a read.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace Quarlo {

// A failure a model shows until it is dismissed; each has a new id, so that the same failure
// twice is shown twice.
struct ModelProblem {
    std::string id;
    std::string title;
    std::string message;
    // The message as rich text, where its form says more than its lines do (a list between
    // paragraphs); empty where the message shows as it is.
    std::string richMessage;
    bool operator==(const ModelProblem&) const = default;
    // A problem with a new id.
    static ModelProblem make(std::string title, std::string message);
};

// Where a model's read stands.
struct LoadState {
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct NotLoaded {
        bool operator==(const NotLoaded&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Loaded {
        bool operator==(const Loaded&) const = default;
    };
    std::variant<Failed, NotLoaded, Loading, Loaded> value = NotLoaded{};
    bool operator==(const LoadState&) const = default;

    static LoadState failed(std::string message) { return {Failed{std::move(message)}}; }
    static LoadState notLoaded() { return {NotLoaded{}}; }
    static LoadState loading() { return {Loading{}}; }
    static LoadState loaded() { return {Loaded{}}; }
    // The message of `failed`, else none.
    std::optional<std::string> failure() const;
};

} // namespace Quarlo
