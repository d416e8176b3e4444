#include "foundation/upload_journal.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/request_body.h"
#include "platform/errors.h"
#include "platform/url_error.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace QuarloCore {

namespace {

// "QuarloCore.CancellationError" for QuarloCore::CancellationError.
std::string typeDomain(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1))
        name.replace(at, 2, ".");
    return name;
}

std::string systemDomain(const std::error_category& category) {
    if (category == std::system_category() || category == std::generic_category()) return "NSPOSIXErrorDomain";
    return category.name();
}

// The domain and code of an error as the platform's error objects carry them, and what lies
// beneath it.
std::string platformDescription(const std::exception& error) {
    if (const auto* url = dynamic_cast<const UrlError*>(&error)) {
        std::string text = std::string(UrlError::domain) + " " + std::to_string(static_cast<int>(url->code()));
        if (!url->detail().empty()) text += ", underlying " + url->detail();
        return text;
    }
    if (const auto* read = dynamic_cast<const FileReadError*>(&error))
        return std::string(FileReadError::domain) + " " + std::to_string(read->code());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return systemDomain(system->code().category()) + " " + std::to_string(system->code().value());
    if (const auto* quarlo = dynamic_cast<const QuarloError*>(&error))
        return "QuarloCore.QuarloError " + std::to_string(quarlo->value().index());
    return typeDomain(error) + " 1";
}

} // namespace

void logUpload(std::string_view text, LogLevel level) { Log::write("upload", level, text); }
void logUploadNotice(std::string_view text) { logUpload(text, LogLevel::notice); }
void logUploadError(std::string_view text) { logUpload(text, LogLevel::error); }

std::string formattedNumber(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string uploadFileLabel(const std::filesystem::path& file) {
    std::vector<std::string> components;
    for (const auto& component : file.relative_path())
        if (!component.empty()) components.push_back(component.string());
    if (components.empty()) return file.string();
    if (components.size() == 1) return components.back();
    return components[components.size() - 2] + "/" + components.back();
}

std::string UploadAttemptReport::description() const {
    std::string text = file;
    if (part) text += " part " + std::to_string(*part);
    text += ", attempt " + std::to_string(attempt) + " of " + std::to_string(attemptLimit) + ": ";
    text += std::to_string(givenBytes) + " of " + std::to_string(bodyBytes) + " bytes given in " +
            formattedNumber("%.1f", seconds) + " s";
    if (transport) text += ", " + transport->description();
    return text;
}

void UploadAttemptMeter::storeTransport(const RequestTransport& transport) {
    std::lock_guard lock(mutex_);
    storedTransport_ = transport;
}

std::optional<RequestTransport> UploadAttemptMeter::storedTransport() const {
    std::lock_guard lock(mutex_);
    return storedTransport_;
}

void UploadJournal::record(std::string_view text) {
    const double seconds = std::chrono::duration<double>(ContinuousClock::now() - started).count();
    std::string line = formattedNumber("%7.1f s ", seconds);
    line += text;
    std::lock_guard lock(mutex_);
    state_.entries.push_back(std::move(line));
    if (state_.entries.size() > maximumEntries) state_.entries.erase(state_.entries.begin());
}

std::vector<std::string> UploadJournal::entries() const {
    std::lock_guard lock(mutex_);
    return state_.entries;
}

void UploadJournal::attemptFailed(const UploadAttemptReport& report, const std::exception_ptr& error) {
    countFailedAttempt();
    const std::string text = "failed: " + report.description() + ": " + describe(error);
    logUploadError(text);
    record(text);
}

void UploadJournal::stopped(const std::exception_ptr& error) {
    std::int64_t stored = 0, failed = 0;
    {
        std::lock_guard lock(mutex_);
        stored = state_.storedRequests;
        failed = state_.failedAttempts;
    }
    const std::string text = "upload stopped: " + std::to_string(stored) + " requests stored, " +
                             std::to_string(failed) + " attempts failed: " + describe(error);
    logUploadError(text);
    record(text);
}

void UploadJournal::countStoredRequest() {
    std::lock_guard lock(mutex_);
    ++state_.storedRequests;
}

void UploadJournal::countFailedAttempt() {
    std::lock_guard lock(mutex_);
    ++state_.failedAttempts;
}

std::int64_t UploadJournal::storedRequests() const {
    std::lock_guard lock(mutex_);
    return state_.storedRequests;
}

std::int64_t UploadJournal::failedAttempts() const {
    std::lock_guard lock(mutex_);
    return state_.failedAttempts;
}

std::string UploadJournal::describe(const std::exception& error) {
    if (const auto* quarlo = dynamic_cast<const QuarloError*>(&error)) {
        if (quarlo->as<QuarloError::Integrity>()) return "storage rejected a checksum";
        if (const auto* status = quarlo->as<QuarloError::Status>()) {
            std::string text = "HTTP " + std::to_string(status->code);
            if (auto code = Bucket::tagText(status->body, "Code")) text += " " + *code;
            return text;
        }
    }
    return platformDescription(error);
}

std::string UploadJournal::describe(const std::exception_ptr& error) {
    if (!error) return "no error";
    if (const auto* failure = errorAs<std::exception>(error)) return describe(*failure);
    return "unknown error";
}

} // namespace QuarloCore
