// Where an HTTP request goes: the parts of its address that the client sends and connects
// to, and the connection overrides of a session.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace QuarloCore::Http {

// An absolute http:// or https:// address as the client uses it.
struct Target {
    bool secure = false;
    std::string host; // a name, or an address without brackets
    bool hostIsAddress = false;
    std::uint16_t port = 0;
    std::string hostHeader;
    std::string pathAndQuery;
    std::string lastSegment; // decoded
    std::string poolKey;
    std::string authority; // host (IPv6 in brackets) + ":" + port
};

// Throws UrlError badURL or unsupportedURL.
Target parseTarget(const std::string& address);

// Where a connection is opened: the address's host and port, or an override of them.
struct ConnectPoint {
    std::string host;
    bool hostIsAddress = false;
    std::uint16_t port = 0;
};

// The override of the target's "host:port" in `connectTo`, else the target's own host and
// port. Throws UrlError badURL for an override that is not an address and a port.
ConnectPoint connectPoint(const Target& target, const std::map<std::string, std::string>& connectTo);

} // namespace QuarloCore::Http
