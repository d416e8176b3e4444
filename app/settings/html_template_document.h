// An exported page template as a file: the HTML as UTF-8 bytes with nothing before or after,
// and a file read back into a template only when its bytes are UTF-8.
#pragma once

#include "platform/async.h"
#include "platform/files.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace Quarlo {

// The file could not be read as a document of this kind: it has no contents or is not UTF-8.
class CorruptFileError : public std::exception {
public:
    explicit CorruptFileError(const std::string& fileName);
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    std::string description_;
};

class HTMLTemplateDocument {
public:
    // The one content type of the document, and the file filter of the panels that offer it.
    static constexpr const char* contentType = "text/html";
    static constexpr const char* fileFilter = "HTML files (*.html *.htm)";

    explicit HTMLTemplateDocument(std::string html) : html_(std::move(html)) {}
    const std::string& html() const { return html_; }

    // The bytes of the file.
    QuarloCore::Bytes contents() const;
    // Replaces `file` atomically; file system errors pass through.
    void write(const std::filesystem::path& file) const;
    // Writes on the core pool, so that the caller's thread does not wait for the disk.
    static QuarloCore::Async<void> save(std::string html, std::filesystem::path file);

    // Throws CorruptFileError when there are no contents or they are not UTF-8.
    static HTMLTemplateDocument fromContents(const std::optional<QuarloCore::Bytes>& contents,
                                             const std::string& fileName);
    // A regular file; anything else, or a file that is not UTF-8, is a CorruptFileError.
    static HTMLTemplateDocument read(const std::filesystem::path& file);

private:
    std::string html_;
};

} // namespace Quarlo
