#include "common/product_links.h"

namespace Quarlo::ProductLinks {

const std::string base = "https://quarlo.zd41.com";

const std::string& home() {
    static const std::string address = base + "/";
    return address;
}
const std::string& documentation() {
    static const std::string address = base + "/docs/";
    return address;
}
const std::string& releaseNotes() {
    static const std::string address = base + "/release-notes";
    return address;
}
const std::string& support() {
    static const std::string address = base + "/support";
    return address;
}

} // namespace Quarlo::ProductLinks
