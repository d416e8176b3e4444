#include "platform/url_target.h"

#include "platform/url_error.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace QuarloCore::Http {

using Code = UrlError::Code;

Target parseTarget(const std::string& address) {
    auto parsed = boost::urls::parse_absolute_uri(address);
    if (!parsed) throw UrlError(Code::badURL, "The address is not an absolute URL.");
    boost::urls::url_view url = *parsed;
    Target target;
    if (url.scheme_id() == boost::urls::scheme::https)
        target.secure = true;
    else if (url.scheme_id() != boost::urls::scheme::http)
        throw UrlError(Code::unsupportedURL, "Only http and https addresses are supported.");
    std::string hostText;
    switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
        target.host = hostText = url.host_ipv4_address().to_string();
        target.hostIsAddress = true;
        break;
    case boost::urls::host_type::ipv6:
        target.host = url.host_ipv6_address().to_string();
        hostText = "[" + target.host + "]";
        target.hostIsAddress = true;
        break;
    case boost::urls::host_type::name:
        target.host = hostText = boost::algorithm::to_lower_copy(std::string(url.encoded_host()));
        break;
    default: break;
    }
    if (target.host.empty()) throw UrlError(Code::badURL, "The address has no host.");
    const std::uint16_t defaultPort = target.secure ? 443 : 80;
    target.port = defaultPort;
    if (url.has_port() && !url.port().empty()) {
        target.port = url.port_number();
        if (target.port == 0) throw UrlError(Code::badURL, "The address has an invalid port.");
    }
    target.hostHeader = hostText + (target.port == defaultPort ? "" : ":" + std::to_string(target.port));
    target.pathAndQuery = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
    if (url.has_query()) target.pathAndQuery += "?" + std::string(url.encoded_query());
    auto segments = url.segments();
    if (!segments.empty()) target.lastSegment = *std::prev(segments.end());
    target.authority = hostText + ":" + std::to_string(target.port);
    target.poolKey = std::string(target.secure ? "https://" : "http://") + target.authority;
    return target;
}

ConnectPoint connectPoint(const Target& target, const std::map<std::string, std::string>& connectTo) {
    auto found = connectTo.find(target.authority);
    if (found == connectTo.end()) return {target.host, target.hostIsAddress, target.port};
    const std::string& text = found->second;
    const auto refuse = [&] {
        return UrlError(Code::badURL, "The connection override “" + text + "” is not an address and a port.");
    };
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw refuse();
    const std::string portText = text.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 || portText.front() == '0' ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw refuse();
    const unsigned long port = std::stoul(portText);
    if (port > 65535) throw refuse();
    ConnectPoint point{text.substr(0, colon), false, static_cast<std::uint16_t>(port)};
    const bool bracketed = point.host.size() > 2 && point.host.front() == '[' && point.host.back() == ']';
    if (bracketed) point.host = point.host.substr(1, point.host.size() - 2);
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(point.host, error);
    point.hostIsAddress = !error;
    if (bracketed != (point.hostIsAddress && address.is_v6())) throw refuse();
    return point;
}

} // namespace QuarloCore::Http
