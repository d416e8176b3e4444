// The core library's own error.
#pragma once

#include "foundation/batch_run_kind.h"
#include "platform/errors.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

// One object that a batch deletion did not remove, as the storage reported it.
struct DeleteFailure {
    std::string key;
    std::string code;
    std::string message;
    bool operator==(const DeleteFailure&) const = default;
};

class QuarloError : public std::exception {
public:
    struct Tool {
        std::string tool;
        std::string detail;
        bool operator==(const Tool&) const = default;
    };
    struct Source {
        std::string message;
        bool operator==(const Source&) const = default;
    };
    struct Manifest {
        std::string message;
        bool operator==(const Manifest&) const = default;
    };
    struct Status {
        int code;
        std::string body;
        bool operator==(const Status&) const = default;
    };
    struct Integrity {
        std::string key;
        std::string detail;
        bool operator==(const Integrity&) const = default;
    };
    struct Config {
        std::string message;
        bool operator==(const Config&) const = default;
    };
    struct Metadata {
        std::string message;
        bool operator==(const Metadata&) const = default;
    };
    struct NotDeleted {
        std::vector<DeleteFailure> failures;
        bool operator==(const NotDeleted&) const = default;
    };
    struct Conflict {
        std::string key;
        bool operator==(const Conflict&) const = default;
    };
    struct Download {
        std::string host;
        int status;
        bool operator==(const Download&) const = default;
    };
    struct IncompleteDownload {
        std::string host;
        std::uint64_t received;
        std::uint64_t announced;
        bool operator==(const IncompleteDownload&) const = default;
    };
    struct BatchRunInProgress {
        BatchRunKind kind;
        std::string computerName;
        bool operator==(const BatchRunInProgress&) const = default;
    };
    struct BatchRunLost {
        bool operator==(const BatchRunLost&) const = default;
    };

    using Case = std::variant<Tool, Source, Manifest, Status, Integrity, Config, Metadata, NotDeleted, Conflict,
                              Download, IncompleteDownload, BatchRunInProgress, BatchRunLost>;

    explicit QuarloError(Case value);
    // Copies, moves and comparisons are compiled once, in the library: each would otherwise
    // instantiate the visits of the whole variant in every file that throws or catches one.
    QuarloError(const QuarloError& other);
    QuarloError(QuarloError&& other) noexcept;
    QuarloError& operator=(const QuarloError& other);
    QuarloError& operator=(QuarloError&& other) noexcept;
    ~QuarloError() override;

    static QuarloError tool(std::string tool, std::string detail);
    static QuarloError source(std::string message);
    static QuarloError manifest(std::string message);
    static QuarloError status(int code, std::string body);
    static QuarloError integrity(std::string key, std::string detail);
    static QuarloError config(std::string message);
    static QuarloError metadata(std::string message);
    static QuarloError notDeleted(std::vector<DeleteFailure> failures);
    static QuarloError conflict(std::string key);
    static QuarloError download(std::string host, int status);
    static QuarloError incompleteDownload(std::string host, std::uint64_t received, std::uint64_t announced);
    static QuarloError batchRunInProgress(BatchRunKind kind, std::string computerName);
    static QuarloError batchRunLost();

    const Case& value() const { return value_; }
    // The payload of case T, or null when the error is another case.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    // The payload of case T of the QuarloError that `error` holds; null for another case or error.
    template <class T>
    static const T* caseOf(const std::exception_ptr& error) {
        const auto* failure = errorAs<QuarloError>(error);
        return failure ? failure->as<T>() : nullptr;
    }

    // The English description shown to the user; also what().
    const std::string& description() const { return description_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and equal payloads.
    bool operator==(const QuarloError& other) const;

private:
    Case value_;
    std::string description_;
};

// The payload of case T when `error` holds a QuarloError of that case.
template <class T>
std::optional<T> quarloErrorCase(const std::exception_ptr& error) {
    if (const T* value = QuarloError::caseOf<T>(error)) return *value;
    return std::nullopt;
}

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::DeleteFailure> {
    std::size_t operator()(const QuarloCore::DeleteFailure& failure) const noexcept;
};
