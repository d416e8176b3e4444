// The diagnostics of an upload run: a bounded, time-stamped journal of lines shared by every
// task of the run, the meter and the one-line report of one request attempt, and the "upload"
// category of the system log.
#pragma once

#include "foundation/request_transport.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// Writes `text` to the system log with the category "upload", never redacted.
void logUpload(std::string_view text, LogLevel level);
void logUploadNotice(std::string_view text);
void logUploadError(std::string_view text);

// One number in a printf format ("%.1f"), as the upload's lines give their seconds.
std::string formattedNumber(const char* format, double value);

// The last two components of the file's path, joined by "/".
std::string uploadFileLabel(const std::filesystem::path& file);

// The facts of one request attempt when it ends.
struct UploadAttemptReport {
    std::string file;                 // uploadFileLabel of the local file
    std::optional<std::int64_t> part; // none for a whole-object PUT
    int attempt = 1;
    int attemptLimit = 1;
    std::uint64_t bodyBytes = 0;
    std::uint64_t givenBytes = 0;
    double seconds = 0;
    std::optional<RequestTransport> transport;

    bool operator==(const UploadAttemptReport&) const = default;

    // "a/b.m4s part 3, attempt 2 of 6: 1048576 of 33554432 bytes given in 2.0 s, <transport>"
    std::string description() const;
};

// The meter of one request attempt; shared with the callbacks of its request body.
class UploadAttemptMeter {
public:
    UploadAttemptMeter() : started(ContinuousClock::now()) {}
    UploadAttemptMeter(const UploadAttemptMeter&) = delete;
    UploadAttemptMeter& operator=(const UploadAttemptMeter&) = delete;

    // Bytes this attempt's body has handed to the connection.
    ByteCounter givenBytes;
    // Taken before the attempt's request is built.
    const ContinuousClock::time_point started;

    void storeTransport(const RequestTransport& transport);
    std::optional<RequestTransport> storedTransport() const;

private:
    mutable std::mutex mutex_;
    std::optional<RequestTransport> storedTransport_;
};

// The journal of one upload run, shared by reference by all its tasks. Thread-safe.
class UploadJournal {
public:
    static constexpr std::size_t maximumEntries = 300;

    UploadJournal() : started(ContinuousClock::now()) {}
    UploadJournal(const UploadJournal&) = delete;
    UploadJournal& operator=(const UploadJournal&) = delete;

    // Every line is stamped with the seconds since this instant.
    const ContinuousClock::time_point started;

    // Appends "%7.1f s " (the seconds since `started`) + text; the oldest line goes when a
    // 301st arrives.
    void record(std::string_view text);
    // The lines, oldest first.
    std::vector<std::string> entries() const;

    // Counts a failed attempt, then logs and records "failed: " + report + ": " + describe(error).
    void attemptFailed(const UploadAttemptReport& report, const std::exception_ptr& error);
    // Logs and records "upload stopped: <n> requests stored, <m> attempts failed: " + describe(error).
    void stopped(const std::exception_ptr& error);

    // Whole-object PUTs and parts that were stored.
    void countStoredRequest();
    // Attempts that failed while the upload was not being cancelled.
    void countFailedAttempt();
    std::int64_t storedRequests() const;
    std::int64_t failedAttempts() const;

    // One line for an upload error: "storage rejected a checksum" for QuarloError::integrity,
    // "HTTP <code>[ <storage error code>]" for QuarloError::status, else the error's domain and
    // code with what lies beneath it.
    static std::string describe(const std::exception_ptr& error);
    static std::string describe(const std::exception& error);

private:
    struct State {
        std::vector<std::string> entries;
        std::int64_t storedRequests = 0;
        std::int64_t failedAttempts = 0;
    };
    mutable std::mutex mutex_;
    State state_;
};

} // namespace QuarloCore
