// The values that carry the setup window's state: the token page's entry, the session that a
// checked token opens, a value read from Cloudflare, and a run of the twelve setup steps with
// the R2 API token that the user may have to make by hand.
#pragma once

#include "common/dashboard.h"
#include "services/setup_service.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Quarlo {

// A value read asynchronously: loading, loaded, or failed with the message shown to the user.
template <class T>
struct Loadable {
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Loaded {
        T value;
        bool operator==(const Loaded&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Loading, Loaded, Failed> state;
    bool operator==(const Loadable&) const = default;

    static Loadable loading() { return {Loading{}}; }
    static Loadable loaded(T value) { return {Loaded{std::move(value)}}; }
    static Loadable failed(std::string message) { return {Failed{std::move(message)}}; }

    bool isLoading() const { return std::holds_alternative<Loading>(state); }
    // The value when loaded.
    const T* value() const {
        const auto* loaded = std::get_if<Loaded>(&state);
        return loaded ? &loaded->value : nullptr;
    }
    // The message when failed.
    const std::string* failure() const {
        const auto* failed = std::get_if<Failed>(&state);
        return failed ? &failed->message : nullptr;
    }
};

// Idle, checking, or failed with the message of the last attempt.
struct EntryStatus {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Idle, Checking, Failed> value;
    bool operator==(const EntryStatus&) const = default;

    static EntryStatus idle() { return {Idle{}}; }
    static EntryStatus checking() { return {Checking{}}; }
    static EntryStatus failed(std::string message) { return {Failed{std::move(message)}}; }
    bool isChecking() const { return std::holds_alternative<Checking>(value); }
};

// How Cloudflare marks the start of an account API token and of a user API token.
inline constexpr std::string_view accountTokenPrefix = "cfat_";
inline constexpr std::string_view userTokenPrefix = "cfut_";

// The token page's entry.
struct TokenEntry {
    enum class PasteProblem { userAPIToken, notAToken };
    using Status = EntryStatus;

    DailyTokenMode mode = DailyTokenMode::managedByQuarlo;
    std::string text; // as typed or pasted
    Status status = Status::idle();
    bool hasStoredToken = false;
    bool operator==(const TokenEntry&) const = default;

    // The trimmed text is an account token longer than its prefix, and no check runs.
    bool canCheck() const;
    // Why the text cannot be an account token; none while it can still become one.
    static std::optional<PasteProblem> pasteProblem(std::string_view text);
};

// What a checked Cloudflare Account API Token opens.
struct SetupSession {
    SetupToken token; // trimmed
    DailyTokenMode mode = DailyTokenMode::managedByQuarlo;
    std::vector<CloudflareAccount> accounts; // never empty
    bool operator==(const SetupSession&) const = default;
};

// The R2 API token that the user makes by hand when the run asks for one.
struct ManualTokenEntry {
    using Status = EntryStatus;

    ManualTokenRequest request;
    std::string text;
    Status status = Status::idle();
    bool operator==(const ManualTokenEntry&) const = default;

    // The trimmed text when it is not empty and no check runs.
    std::optional<std::string> token() const;
};

} // namespace Quarlo
