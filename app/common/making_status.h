// The state of a sheet that makes one thing when the user asks (an invite, a viewer's link):
// the entry of what it needs, the making, what was made, or why it was not, in words.
#pragma once

#include "foundation/error_description.h"
#include "platform/tasks.h"

#include <string>
#include <utility>
#include <variant>

namespace Quarlo {

template <class Result>
struct MakingStatus {
    struct Entry {
        bool operator==(const Entry&) const = default;
    };
    struct Making {
        bool operator==(const Making&) const = default;
    };
    struct Made {
        Result result;
        bool operator==(const Made&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Entry, Making, Made, Failed> value = Entry{};
    bool operator==(const MakingStatus&) const = default;

    bool isMaking() const { return std::holds_alternative<Making>(value); }
    const Made* made() const { return std::get_if<Made>(&value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }

    // Where a making ends: what it made, the entry again when it was cancelled, or its failure.
    static MakingStatus ended(QuarloCore::Outcome<Result> outcome) {
        if (outcome.succeeded()) return {Made{std::move(*outcome.value)}};
        if (outcome.cancelled()) return {Entry{}};
        return {Failed{QuarloCore::errorDescription(outcome.error)}};
    }
};

} // namespace Quarlo
