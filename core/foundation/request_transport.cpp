#include "foundation/request_transport.h"

#include "platform/url_session.h"

namespace QuarloCore {

std::string RequestTransport::description() const {
    std::string text = protocolName.value_or("no protocol");
    text += isReusedConnection ? ", reused connection" : ", new connection";
    if (isProxyConnection) text += ", proxy";
    if (remote) text += ", " + *remote;
    text += ", " + std::to_string(bodyBytesSent) + " body bytes sent";
    return text;
}

RequestTransport RequestTransport::fromConnectionFacts(const ConnectionFacts& facts) {
    RequestTransport transport;
    transport.protocolName = facts.protocolName;
    transport.isReusedConnection = facts.isReusedConnection;
    transport.isProxyConnection = facts.isProxyConnection;
    if (facts.remoteAddress) {
        transport.remote = *facts.remoteAddress;
        if (facts.remotePort) *transport.remote += ":" + std::to_string(*facts.remotePort);
    }
    transport.bodyBytesSent = facts.requestBodyBytesSent;
    return transport;
}

} // namespace QuarloCore
