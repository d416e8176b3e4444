// The names of the API tokens that Quarlo makes, by which it finds its own tokens again.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore {

struct QuarloTokenName {
    enum class Case { mac, invite };

    // "Quarlo – " (with U+2013).
    static const std::string& prefix();
    static constexpr std::string_view inviteMarker = "invite ";
    // In user-perceived characters.
    static constexpr std::size_t maxLength = 120;

    Case value = Case::mac;
    // The Mac's name, or for an invitation the text after "invite ".
    std::string text;

    static QuarloTokenName mac(std::string name) { return {Case::mac, std::move(name)}; }
    static QuarloTokenName invite(std::string text) { return {Case::invite, std::move(text)}; }
    // "<UTC stamp>" or "<UTC stamp> for <trimmed name>".
    static QuarloTokenName invite(std::string_view name, std::chrono::system_clock::time_point date);
    // None for a name that is not one of ours.
    static std::optional<QuarloTokenName> parse(std::string_view name);

    bool operator==(const QuarloTokenName&) const = default;
    // The token's name in Cloudflare, cut to maxLength characters.
    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const QuarloTokenName& name);

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::QuarloTokenName> {
    std::size_t operator()(const QuarloCore::QuarloTokenName& name) const noexcept {
        return std::hash<std::string>{}(name.text) ^ static_cast<std::size_t>(name.value);
    }
};
