// multipart/form-data request bodies, built in memory and encoded in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

using Bytes = std::vector<std::uint8_t>;

struct MultipartForm {
    struct Part {
        std::string name;
        std::optional<std::string> fileName;
        std::optional<std::string> contentType;
        Bytes data;
        bool operator==(const Part&) const = default;
    };

    // Used unchanged; it must not occur in any part's bytes.
    std::string boundary;
    std::vector<Part> parts;

    bool operator==(const MultipartForm&) const = default;

    // The body bytes: each part with its header, then the closing boundary line.
    Bytes encoded() const;
    // "multipart/form-data; boundary=" + boundary.
    std::string contentType() const;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::MultipartForm::Part> {
    std::size_t operator()(const QuarloCore::MultipartForm::Part& part) const noexcept;
};
