// Workers KV namespaces.
#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace QuarloCore {

struct KVNamespace {
    std::string id;
    std::string title;
    bool operator==(const KVNamespace&) const = default;
    static KVNamespace fromJson(const boost::json::value& value);
};

} // namespace QuarloCore
