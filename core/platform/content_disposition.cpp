#include "platform/content_disposition.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/url/pct_string_view.hpp>

namespace QuarloCore::Http {

std::optional<std::string> baseName(std::string name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::optional<std::string> dispositionFileName(std::string_view value) {
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    std::optional<std::string> plain, extended;
    // The parameters after the disposition type, quoted values unquoted.
    for (const auto& [name, parameter] : boost::beast::http::param_list(value.substr(semicolon))) {
        if (boost::algorithm::iequals(name, "filename")) plain = std::string(parameter);
        if (!boost::algorithm::iequals(name, "filename*")) continue;
        const std::size_t quote = parameter.find('\'');
        const std::size_t second = quote == std::string_view::npos ? quote : parameter.find('\'', quote + 1);
        if (second == std::string_view::npos) continue;
        const auto encoded = boost::urls::make_pct_string_view(parameter.substr(second + 1));
        if (encoded) extended = encoded->decode();
    }
    if (extended) {
        if (auto name = baseName(*extended)) return name;
    }
    if (plain) return baseName(*plain);
    return std::nullopt;
}

} // namespace QuarloCore::Http
