#include "foundation/quarlo_error.h"

#include "foundation/status_detail.h"
#include "platform/log.h"
#include "platform/unicode.h"

#include <boost/container_hash/hash.hpp>

#include <cctype>
#include <utility>

namespace QuarloCore {

namespace {

// The minutes after which a stopped run's record no longer holds the site.
constexpr int abandonedRunMinutes = 5;

// The text of the first <tag> element of an XML body, its five predefined entities read.
std::string elementText(const std::string& body, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t start = body.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = body.find(close, start + open.size());
    if (end == std::string::npos) return {};
    const std::string_view raw = std::string_view(body).substr(start + open.size(), end - start - open.size());
    static const std::pair<std::string_view, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    // One pass: each entity read where it stands, so that a body of them costs its length.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        bool read = false;
        if (raw[at] == '&')
            for (const auto& [entity, character] : entities)
                if (raw.substr(at, entity.size()) == entity) {
                    text += character;
                    at += entity.size();
                    read = true;
                    break;
                }
        if (!read) text += raw[at++];
    }
    return text;
}

// What storage said: the S3 error's message and code ("Please reduce your request rate.
// (SlowDown)"), never the raw XML; a body that is not an S3 error, shortened to one line.
std::string storageMessage(const std::string& body) {
    const std::string code = quotedBeginning(elementText(body, "Code")),
                      message = quotedBeginning(elementText(body, "Message"), quotedServerMessageBytes);
    if (!code.empty()) return message.empty() ? code : message + " (" + code + ")";
    if (body.find('<') != std::string::npos && body.find("</") != std::string::npos) return "an unreadable answer";
    std::string line;
    for (char c : body) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    return quotedBeginning(line, quotedServerMessageBytes);
}

// What a status failure means, in words: the storage's own code where it names the cause, else
// the status; the code and the storage's message are for the logs (statusDetail).
std::string statusWords(const QuarloError::Status& e) {
    const std::string code = elementText(e.body, "Code");
    if (code == "NoSuchBucket") return "The site\u2019s bucket does not exist in the storage.";
    if (e.code == 401 || code == "AccessDenied" || code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch")
        return "The storage refused access to the site\u2019s bucket. Check that this computer\u2019s R2 API Token "
               "is still valid, then try again.";
    if (e.code == 403) return "The server refused access to the file.";
    if (code == "NoSuchKey") return "The file is not in the site\u2019s bucket.";
    if (e.code == 404) return "The file was not found.";
    if (e.code == 409 || e.code == 412) return "The file changed while it was being written. Try again.";
    if (e.code == 429 || e.code == 503 || code == "SlowDown") return "The storage is busy. Try again later.";
    if (e.code >= 500) return "The storage had a problem and did not do the request. Try again later.";
    if (e.code >= 200 && e.code <= 399) return "The storage returned an answer that cannot be read. Try again later.";
    return "The storage refused the request. Try again.";
}

// The server of a download as the user reads it: by its host where the address has one.
std::string serverNamed(const std::string& host) {
    if (host.empty() || host == "the server") return "the server";
    return "the server \u201C" + host + "\u201D";
}

// What a download's status means, in words; the status is for the logs.
std::string downloadWords(const QuarloError::Download& e) {
    const std::string server = serverNamed(e.host);
    std::string text;
    if (e.status == 401 || e.status == 403)
        text = server + " refused access to the file.";
    else if (e.status == 404 || e.status == 410)
        text = "The file is not on " + server + ".";
    else if (e.status == 429 || e.status == 503)
        text = server + " is busy. Try again later.";
    else if (e.status >= 500)
        text = server + " had a problem and did not send the file. Try again later.";
    else if (e.status >= 400)
        text = server + " refused the download.";
    else
        text = server + " did not send the file.";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

struct Describe {
    std::string operator()(const QuarloError::Tool& e) const { return e.tool + " failed: " + e.detail; }
    std::string operator()(const QuarloError::Source& e) const { return e.message; }
    std::string operator()(const QuarloError::Manifest& e) const { return "manifest: " + e.message; }
    std::string operator()(const QuarloError::Status& e) const { return statusWords(e); }
    // The storage's answer is in the log of the request that it refused.
    std::string operator()(const QuarloError::Integrity& e) const {
        return "The storage refused \u201C" + e.key + "\u201D: the file did not arrive as it was sent. Try again.";
    }
    std::string operator()(const QuarloError::Config& e) const { return e.message; }
    std::string operator()(const QuarloError::Metadata& e) const { return e.message; }
    // The files by name, the first few of a long list; the storage's codes are for the logs.
    std::string operator()(const QuarloError::NotDeleted& e) const {
        if (e.failures.empty()) return "The storage did not delete every file.";
        constexpr std::size_t named = 3;
        std::string text = "The storage did not delete ";
        if (e.failures.size() > 1) text += std::to_string(e.failures.size()) + " files: ";
        for (std::size_t i = 0; i < e.failures.size() && i < named; ++i) {
            if (i > 0) text += ", ";
            text += "\u201C" + e.failures[i].key + "\u201D";
        }
        if (e.failures.size() > named) text += " and " + std::to_string(e.failures.size() - named) + " more";
        return text + ".";
    }
    std::string operator()(const QuarloError::Conflict& e) const {
        return e.key + " changed after it was read, or it exists already";
    }
    std::string operator()(const QuarloError::Download& e) const { return downloadWords(e); }
    std::string operator()(const QuarloError::IncompleteDownload& e) const {
        const std::string server = serverNamed(e.host);
        if (e.received < e.announced)
            return "The download from " + server + " stopped before the end of the file. Try again.";
        return "The download from " + server + " is longer than the server announced. Try again.";
    }
    std::string operator()(const QuarloError::BatchRunInProgress& e) const {
        return "\u201C" + e.computerName + "\u201D is running a " + std::string(displayName(e.kind)) +
               " on this site. Start this run when that run ends. " +
               "If that computer stopped, you can start this run after about " + std::to_string(abandonedRunMinutes) +
               " minutes.";
    }
    std::string operator()(const QuarloError::BatchRunLost&) const {
        return "Another run started on this site while this run could not report to the bucket, for example "
               "while this computer was asleep. So this run stopped. A later run continues with the videos that are "
               "left.";
    }
};

} // namespace

std::string statusDetail(const QuarloError::Status& status) {
    return "storage returned " + std::to_string(status.code) + ": " + storageMessage(status.body);
}

QuarloError::QuarloError(Case value) : value_(std::move(value)), description_(std::visit(Describe{}, value_)) {}
QuarloError::QuarloError(const QuarloError& other) = default;
QuarloError::QuarloError(QuarloError&& other) noexcept = default;
QuarloError& QuarloError::operator=(const QuarloError& other) = default;
QuarloError& QuarloError::operator=(QuarloError&& other) noexcept = default;
QuarloError::~QuarloError() = default;

bool QuarloError::operator==(const QuarloError& other) const { return value_ == other.value_; }

QuarloError QuarloError::tool(std::string tool, std::string detail) {
    return QuarloError(Tool{std::move(tool), std::move(detail)});
}
QuarloError QuarloError::source(std::string message) { return QuarloError(Source{std::move(message)}); }
QuarloError QuarloError::manifest(std::string message) { return QuarloError(Manifest{std::move(message)}); }
QuarloError QuarloError::status(int code, std::string body) { return QuarloError(Status{code, std::move(body)}); }
QuarloError QuarloError::integrity(std::string key, std::string detail) {
    return QuarloError(Integrity{std::move(key), std::move(detail)});
}
QuarloError QuarloError::config(std::string message) { return QuarloError(Config{std::move(message)}); }
QuarloError QuarloError::metadata(std::string message) { return QuarloError(Metadata{std::move(message)}); }
QuarloError QuarloError::notDeleted(std::vector<DeleteFailure> failures) {
    std::string detail = "storage did not delete " + std::to_string(failures.size()) + " object(s): ";
    for (std::size_t i = 0; i < failures.size(); ++i)
        detail += (i > 0 ? ", " : "") + failures[i].key + " (" + failures[i].code + ")";
    Log::info("sites", detail);
    return QuarloError(NotDeleted{std::move(failures)});
}
QuarloError QuarloError::conflict(std::string key) { return QuarloError(Conflict{std::move(key)}); }
QuarloError QuarloError::download(std::string host, int status) {
    Log::info("sites", "the download from " + host + " failed with HTTP " + std::to_string(status));
    return QuarloError(Download{std::move(host), status});
}
QuarloError QuarloError::incompleteDownload(std::string host, std::uint64_t received, std::uint64_t announced) {
    Log::info("sites", "the download from " + host + " got " + std::to_string(received) +
                           " bytes, and the server announced " + std::to_string(announced));
    return QuarloError(IncompleteDownload{std::move(host), received, announced});
}
QuarloError QuarloError::batchRunInProgress(BatchRunKind kind, std::string computerName) {
    return QuarloError(BatchRunInProgress{kind, std::move(computerName)});
}
QuarloError QuarloError::batchRunLost() { return QuarloError(BatchRunLost{}); }

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::DeleteFailure>::operator()(const QuarloCore::DeleteFailure& failure) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, failure.key);
    boost::hash_combine(seed, failure.code);
    boost::hash_combine(seed, failure.message);
    return seed;
}
