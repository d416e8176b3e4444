#include "setup/quarlo_token_name.h"

#include "platform/unicode.h"

#include <cstdio>
#include <ctime>
#include <ostream>

namespace QuarloCore {

const std::string& QuarloTokenName::prefix() {
    static const std::string text = "Quarlo \u2013 ";
    return text;
}

std::string QuarloTokenName::description() const {
    const std::string full = value == Case::mac ? prefix() + std::string(trimWhitespaceAndNewlines(text))
                                                : prefix() + std::string(inviteMarker) + text;
    return graphemePrefix(full, maxLength);
}

QuarloTokenName QuarloTokenName::invite(std::string_view name, std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d UTC", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
    const std::string trimmed(trimWhitespaceAndNewlines(name));
    return invite(trimmed.empty() ? std::string(stamp) : std::string(stamp) + " for " + trimmed);
}

std::optional<QuarloTokenName> QuarloTokenName::parse(std::string_view name) {
    if (!name.starts_with(prefix())) return std::nullopt;
    const std::string_view rest = name.substr(prefix().size());
    if (rest.starts_with(inviteMarker)) return invite(std::string(rest.substr(inviteMarker.size())));
    return mac(std::string(rest));
}

std::ostream& operator<<(std::ostream& out, const QuarloTokenName& name) { return out << name.description(); }

} // namespace QuarloCore
