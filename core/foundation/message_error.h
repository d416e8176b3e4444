// An error that is its own text: a failure whose words were made where it was thrown.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace QuarloCore {

// The shape of the errors that carry nothing but the message a person reads; each kind derives
// a type of its own, so that callers catch it apart from the others.
class MessageError : public std::exception {
public:
    explicit MessageError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    const std::string& description() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace QuarloCore
