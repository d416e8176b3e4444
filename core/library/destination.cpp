#include "library/destination.h"

#include "platform/unicode.h"

namespace QuarloCore {

Destination::Destination(std::shared_ptr<Bucket> bucket, std::string_view prefix) : bucket(std::move(bucket)) {
    std::string_view text = trimBlanks(prefix);
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    if (!text.empty()) this->prefix = std::string(text) + "/";
}

} // namespace QuarloCore
