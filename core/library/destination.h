// Where videos are published: a bucket and the key prefix of the site's video folders.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

class Bucket;

struct Destination {
    std::shared_ptr<Bucket> bucket;
    std::string prefix; // empty or ending in "/"

    Destination() = default;
    // The prefix trimmed of blanks (not line breaks), then of "/" at both ends; a non-empty
    // result gets one "/".
    Destination(std::shared_ptr<Bucket> bucket, std::string_view prefix);

    std::string folderPrefix(std::string_view folder) const { return prefix + std::string(folder) + "/"; }

    bool operator==(const Destination&) const = default;
};

} // namespace QuarloCore
