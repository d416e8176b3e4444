#include "site/page_template.h"

#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "foundation/text_reading.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "site/percent_encoding.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace QuarloCore {

namespace {

// The first byte of a line break at `at`: U+000A to U+000D, U+0085, U+2028 or U+2029.
bool isLineBreakAt(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return true;
    const std::string_view rest = text.substr(at);
    return rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUTF8(std::string_view text) { return decodeUTF8Lossy(asBytes(text)) == text; }

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            out.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[index + 1]);
        const int low = hexDigit(text[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    if (!isUTF8(out)) return std::nullopt;
    return out;
}

std::string descriptionOf(PageTemplateError::Kind kind, std::int64_t size,
                          const std::vector<PagePlaceholder>& missing) {
    switch (kind) {
    case PageTemplateError::Kind::tooLarge:
        return "The file has " + fileSizeText(size) + ". A page template can have " +
               fileSizeText(PageTemplate::maximumSize) + " at most.";
    case PageTemplateError::Kind::incomplete: {
        std::string list;
        for (std::size_t index = 0; index < missing.size(); ++index) {
            if (index > 0) list += index + 1 == missing.size() ? (missing.size() == 2 ? " and " : ", and ") : ", ";
            list += PagePlaceholders::marker(missing[index]);
        }
        return "The template does not contain " + list + ". A page cannot play its video without them.";
    }
    case PageTemplateError::Kind::notText:
        return "The file is not UTF-8 text. Save the template as UTF-8 text, then try again.";
    }
    return {};
}

} // namespace

// ---- Placeholders.

namespace PagePlaceholders {

const std::vector<PagePlaceholder>& all() {
    static const std::vector<PagePlaceholder> cases = {PagePlaceholder::title,  PagePlaceholder::head,
                                                       PagePlaceholder::player, PagePlaceholder::description,
                                                       PagePlaceholder::site,   PagePlaceholder::visibility};
    return cases;
}

std::string_view rawValue(PagePlaceholder placeholder) {
    switch (placeholder) {
    case PagePlaceholder::title: return "title";
    case PagePlaceholder::head: return "head";
    case PagePlaceholder::player: return "player";
    case PagePlaceholder::description: return "description";
    case PagePlaceholder::site: return "site";
    case PagePlaceholder::visibility: return "visibility";
    }
    return "title";
}

std::optional<PagePlaceholder> fromRawValue(std::string_view text) {
    for (PagePlaceholder placeholder : all())
        if (rawValue(placeholder) == text) return placeholder;
    return std::nullopt;
}

std::string marker(PagePlaceholder placeholder) { return "{{" + std::string(rawValue(placeholder)) + "}}"; }

bool isRequired(PagePlaceholder placeholder) {
    return placeholder == PagePlaceholder::head || placeholder == PagePlaceholder::player;
}

} // namespace PagePlaceholders

// ---- Errors.

PageTemplateError::PageTemplateError(Kind kind, std::int64_t size, std::vector<PagePlaceholder> missing)
    : kind_(kind), size_(size), missing_(std::move(missing)), description_(descriptionOf(kind_, size_, missing_)) {}

PageTemplateError PageTemplateError::tooLarge(std::int64_t size) { return PageTemplateError(Kind::tooLarge, size, {}); }
PageTemplateError PageTemplateError::incomplete(std::vector<PagePlaceholder> missing) {
    return PageTemplateError(Kind::incomplete, 0, std::move(missing));
}
PageTemplateError PageTemplateError::notText() { return PageTemplateError(Kind::notText, 0, {}); }

// ---- Templates.

PageTemplate::PageTemplate(std::string text) : text_(std::move(text)) {
    for (PagePlaceholder placeholder : PagePlaceholders::all())
        if (PagePlaceholders::isRequired(placeholder) &&
            text_.find(PagePlaceholders::marker(placeholder)) == std::string::npos)
            missing_.push_back(placeholder);
    unknown_ = unknownPlaceholders(text_);
}

PageTemplate PageTemplate::fromData(std::span<const std::uint8_t> data) {
    if (static_cast<std::int64_t>(data.size()) > maximumSize)
        throw PageTemplateError::tooLarge(static_cast<std::int64_t>(data.size()));
    const std::string_view text = asText(data);
    if (!isUTF8(text) || text.find('\0') != std::string_view::npos) throw PageTemplateError::notText();
    return PageTemplate(std::string(text));
}

PageTemplate PageTemplate::fromText(std::string text) {
    if (static_cast<std::int64_t>(text.size()) > maximumSize)
        throw PageTemplateError::tooLarge(static_cast<std::int64_t>(text.size()));
    return PageTemplate(std::move(text));
}

std::vector<std::string> PageTemplate::unknownPlaceholders(std::string_view text) {
    std::set<std::string> known;
    for (PagePlaceholder placeholder : PagePlaceholders::all()) known.insert(PagePlaceholders::marker(placeholder));
    std::set<std::string> seen;
    std::vector<std::string> result;
    std::size_t position = 0;
    for (;;) {
        const std::size_t open = text.find("{{", position);
        if (open == std::string_view::npos) return result;
        std::size_t nameStart = open + 2;
        while (nameStart < text.size() && text[nameStart] == '{') ++nameStart;
        const std::size_t markerStart = nameStart - 2;
        if (nameStart >= text.size()) return result;
        std::size_t stop = nameStart;
        while (stop < text.size() && text[stop] != '{' && text[stop] != '}' && !isLineBreakAt(text, stop)) ++stop;
        if (stop >= text.size()) return result;
        if (text.substr(stop).starts_with("}}")) {
            std::string token(text.substr(markerStart, stop + 2 - markerStart));
            if (!known.contains(token) && seen.insert(token).second) result.push_back(std::move(token));
            position = stop + 2;
        } else {
            position = stop;
        }
    }
}

const ObjectHeaders& PageTemplate::objectHeaders() {
    static const ObjectHeaders headers{"text/html; charset=utf-8", "no-cache", {}};
    return headers;
}

// ---- The stored custom template.

CustomTemplateFile CustomTemplateFile::fromInfo(const ObjectInfo& info) {
    CustomTemplateFile file{info.size, info.lastModified, std::nullopt};
    if (const auto entry = info.metadata.find("source-name"); entry != info.metadata.end())
        file.sourceName = percentDecoded(entry->second);
    return file;
}

std::map<std::string, std::string>
CustomTemplateFile::sourceNameMetadata(const std::optional<std::string>& sourceName) {
    if (!sourceName) return {};
    return {{"source-name", percentEncoded(*sourceName)}};
}

std::string fileSizeText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, larger units with up to one or two decimals.
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string number = buffer;
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return number + " " + units[unit];
}

Async<std::optional<CustomTemplateFile>> customTemplateFile(std::shared_ptr<Bucket> bucket) {
    co_await checkCancellation();
    const auto info = co_await bucket->objectInfo(SiteFolder::customTemplate());
    if (!info) co_return std::nullopt;
    co_return CustomTemplateFile::fromInfo(*info);
}

Async<std::optional<PageTemplate>> readCustomTemplate(std::shared_ptr<Bucket> bucket) {
    co_await checkCancellation();
    const auto data = co_await bucket->getObject(SiteFolder::customTemplate());
    if (!data) co_return std::nullopt;
    co_return PageTemplate::fromData(*data);
}

Async<void> writeCustomTemplate(std::shared_ptr<Bucket> bucket, PageTemplate pageTemplate,
                                std::optional<std::string> sourceName) {
    co_await checkCancellation();
    if (!pageTemplate.isComplete()) throw PageTemplateError::incomplete(pageTemplate.missingPlaceholders());
    ObjectHeaders headers = PageTemplate::objectHeaders();
    headers.metadata = CustomTemplateFile::sourceNameMetadata(sourceName);
    co_await bucket->putObject(SiteFolder::customTemplate(), RequestBody::fromText(pageTemplate.text()),
                               std::move(headers));
}

} // namespace QuarloCore
