// The failure to decode a value from JSON.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace QuarloCore {

class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, dataCorrupted };

    DecodingError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    static DecodingError typeMismatch(std::string description) {
        return DecodingError(Kind::typeMismatch, std::move(description));
    }
    static DecodingError dataCorrupted(std::string description) {
        return DecodingError(Kind::dataCorrupted, std::move(description));
    }

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace QuarloCore
