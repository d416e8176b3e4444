// What an item of a batch run asks for when its video is already published, and what the
// reference index decides it does.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

struct BulkRowDecision {
    struct Publish {
        bool operator==(const Publish&) const = default;
    };
    // Publish anew after deleting the interrupted folders of the reference (keys, ascending).
    struct Redo {
        std::vector<std::string> interruptedFolders;
        bool operator==(const Redo&) const = default;
    };
    struct Skip {
        std::string folder;
        bool operator==(const Skip&) const = default;
    };
    struct Replace {
        std::string folder;
        bool operator==(const Replace&) const = default;
    };
    // A replacement was required and the site has no folder for it.
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    // Another item of the run holds the reference or the folder: ask again later.
    struct Wait {
        bool operator==(const Wait&) const = default;
    };
    std::variant<Publish, Redo, Skip, Replace, NotFound, Wait> value;

    static BulkRowDecision publish() { return {Publish{}}; }
    static BulkRowDecision redo(std::vector<std::string> interruptedFolders) {
        return {Redo{std::move(interruptedFolders)}};
    }
    static BulkRowDecision skip(std::string folder) { return {Skip{std::move(folder)}}; }
    static BulkRowDecision replace(std::string folder) { return {Replace{std::move(folder)}}; }
    static BulkRowDecision notFound() { return {NotFound{}}; }
    static BulkRowDecision wait() { return {Wait{}}; }

    bool operator==(const BulkRowDecision&) const = default;
};

struct BulkReplacement {
    // A published video with the item's reference stays as it is.
    struct None {
        bool operator==(const None&) const = default;
    };
    // A published video with the reference is replaced; without one a new video is published.
    struct IfPublished {
        bool operator==(const IfPublished&) const = default;
    };
    // The video in the named folder (a key), or the one published under the reference, must
    // be replaced.
    struct Required {
        std::optional<std::string> folder;
        bool operator==(const Required&) const = default;
    };
    std::variant<None, IfPublished, Required> value;

    static BulkReplacement none() { return {None{}}; }
    static BulkReplacement ifPublished() { return {IfPublished{}}; }
    static BulkReplacement required(std::optional<std::string> folder) { return {Required{std::move(folder)}}; }

    bool operator==(const BulkReplacement&) const = default;
};

} // namespace QuarloCore
