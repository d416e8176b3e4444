// Page templates: HTML with "{{name}}" placeholders, their checks, the site's own template
// "_quarlo/template.html" in the bucket and the built-in templates of the Worker bundle.
#pragma once

#include "foundation/bucket_types.h"
#include "platform/async.h"
#include "site/site_settings.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class Bucket;

enum class PagePlaceholder { title, head, player, description, site, visibility };

namespace PagePlaceholders {
// In case order.
const std::vector<PagePlaceholder>& all();
std::string_view rawValue(PagePlaceholder placeholder);
std::optional<PagePlaceholder> fromRawValue(std::string_view text);
// "{{" + raw value + "}}".
std::string marker(PagePlaceholder placeholder);
// head and player: a page cannot play its video without them.
bool isRequired(PagePlaceholder placeholder);
} // namespace PagePlaceholders

class PageTemplateError : public std::exception {
public:
    enum class Kind { tooLarge, incomplete, notText };

    static PageTemplateError tooLarge(std::int64_t size);
    static PageTemplateError incomplete(std::vector<PagePlaceholder> missing);
    static PageTemplateError notText();

    Kind kind() const { return kind_; }
    std::int64_t size() const { return size_; }
    const std::vector<PagePlaceholder>& missing() const { return missing_; }
    bool operator==(const PageTemplateError& other) const {
        return kind_ == other.kind_ && size_ == other.size_ && missing_ == other.missing_;
    }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    PageTemplateError(Kind kind, std::int64_t size, std::vector<PagePlaceholder> missing);
    Kind kind_;
    std::int64_t size_ = 0;
    std::vector<PagePlaceholder> missing_;
    std::string description_;
};

class PageTemplate {
public:
    // 256 KiB of UTF-8.
    static constexpr std::int64_t maximumSize = 262144;

    // Throws PageTemplateError tooLarge (tested first) or notText (not UTF-8, or holding U+0000).
    static PageTemplate fromData(std::span<const std::uint8_t> data);
    // Throws PageTemplateError tooLarge.
    static PageTemplate fromText(std::string text);

    const std::string& text() const { return text_; }
    // The required placeholders whose marker is not in the text, in case order.
    const std::vector<PagePlaceholder>& missingPlaceholders() const { return missing_; }
    // Texts of the form of a marker that are none of the six, each once, in order of appearance.
    const std::vector<std::string>& unknownPlaceholders() const { return unknown_; }
    bool isComplete() const { return missing_.empty(); }
    bool operator==(const PageTemplate&) const = default;

    static std::vector<std::string> unknownPlaceholders(std::string_view text);

    // "text/html; charset=utf-8", "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();

private:
    explicit PageTemplate(std::string text);
    std::string text_;
    std::vector<PagePlaceholder> missing_;
    std::vector<std::string> unknown_;
};

// The facts of the stored custom template.
struct CustomTemplateFile {
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> imported;
    std::optional<std::string> sourceName;

    bool operator==(const CustomTemplateFile&) const = default;
    bool hasContent() const { return size > 0; }

    // From the answer to a HEAD request; "source-name" percent-decoded.
    static CustomTemplateFile fromInfo(const ObjectInfo& info);
    // {"source-name": the percent-encoded name}, or empty without a name.
    static std::map<std::string, std::string> sourceNameMetadata(const std::optional<std::string>& sourceName);
};

// A byte count as a file size in decimal units: "262 KB", "1 byte", "Zero KB".
std::string fileSizeText(std::int64_t bytes);

// None when the bucket has no custom template.
Async<std::optional<CustomTemplateFile>> customTemplateFile(std::shared_ptr<Bucket> bucket);
Async<std::optional<PageTemplate>> readCustomTemplate(std::shared_ptr<Bucket> bucket);
// Refuses a template without "{{head}}" or "{{player}}" before sending anything.
Async<void> writeCustomTemplate(std::shared_ptr<Bucket> bucket, PageTemplate pageTemplate,
                                std::optional<std::string> sourceName);

} // namespace QuarloCore
