#include "site/stylesheet_links.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/unicode.h"
#include "site/browser_fetch.h"
#include "site/quoted_text.h"
#include "site/text_pattern.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace QuarloCore {

namespace {

QuarloError notAStylesheet(std::string_view address) {
    return QuarloError::config(quotedText(address) +
                               " is not the address of a stylesheet. Use an address that starts with https://.");
}

const TextPattern& importPattern() {
    static const TextPattern pattern(R"re((?i)@import\s+(?:url\(\s*)?["']?([^"')\s;]+))re");
    return pattern;
}

std::string_view trimmedReference(std::string_view text) { return trimmedEnds(text, "'\" \t\r\n"); }

// Keeps each value once, in the order first met; looks a value up in time logarithmic in the list.
class OnceList {
public:
    explicit OnceList(std::vector<std::string>& list) : list_(list), seen_(list.begin(), list.end()) {}
    void append(std::string value) {
        if (seen_.insert(value).second) list_.push_back(std::move(value));
    }

private:
    std::vector<std::string>& list_;
    std::set<std::string> seen_;
};

std::vector<std::string> whiteSpaceWords(std::string_view text) {
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t scalar : unicodeScalars(text)) {
        if (isUnicodeWhiteSpace(scalar)) {
            if (!word.empty()) words.push_back(utf8FromScalars(word));
            word.clear();
        } else {
            word.push_back(scalar);
        }
    }
    if (!word.empty()) words.push_back(utf8FromScalars(word));
    return words;
}

// Stylesheets come from outside and may be large, so they are scanned in passes whose time grows
// with their length, never with its square: each search goes on from where the last one ended.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lowercasedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `word` (ASCII, lower case) starts at or after `from`, in any case; npos when nowhere.
std::size_t findWord(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < word.size() && lowercasedASCII(text[at + i]) == word[i]) ++i;
        if (i == word.size()) return at;
    }
    return std::string_view::npos;
}

// The text without its spans from `open` (found by findWord) up to and with the next `close`. A
// span without its close ends the removing, as no later one has a close either.
std::string withoutSpans(std::string_view text, std::string_view open, std::string_view close) {
    std::string kept;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = findWord(text, open, position);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find(close, start + open.size());
        if (end == std::string_view::npos) break;
        kept.append(text.substr(position, start - position));
        position = end + close.size();
    }
    kept.append(text.substr(position));
    return kept;
}

std::string withoutComments(std::string_view text) { return withoutSpans(text, "/*", "*/"); }
std::string withoutImportStatements(std::string_view text) { return withoutSpans(text, "@import", ";"); }

// What stands between "url(" and the next ")", for every such reference.
std::vector<std::string_view> urlReferences(std::string_view text) {
    std::vector<std::string_view> references;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = findWord(text, "url(", position);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find(')', start + 4);
        if (end == std::string_view::npos) break;
        references.push_back(text.substr(start + 4, end - start - 4));
        position = end + 1;
    }
    return references;
}

// The value of the first "font-family:" declaration in each @font-face rule, up to the next ";" or
// "}": "@font-face", spaces, "{", then no "}" before the declaration.
std::vector<std::string_view> fontFaceFamilies(std::string_view text) {
    const std::size_t none = std::string_view::npos;
    // The value of a declaration whose name is at `at`, or none.
    const auto valueAt = [&](std::size_t at) -> std::optional<std::size_t> {
        std::size_t i = at + std::string_view("font-family").size();
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i == text.size() || text[i] != ':') return std::nullopt;
        const std::size_t colon = ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i < text.size() && text[i] != ';' && text[i] != '}') return i;
        // Only spaces before the end of the value: the last of them is the value.
        if (i > colon) return i - 1;
        return std::nullopt;
    };
    // The first declaration at or after a place, and the first "}" at or after a place: each is
    // kept for the next question, which mostly asks from further on.
    std::size_t declarationAsked = none, declaration = none, declarationValue = 0;
    const auto declarationFrom = [&](std::size_t from) {
        if (declarationAsked <= from && (declaration == none || declaration >= from)) return;
        declarationAsked = from;
        for (declaration = findWord(text, "font-family", from); declaration != none;
             declaration = findWord(text, "font-family", declaration + 1)) {
            if (const auto value = valueAt(declaration)) {
                declarationValue = *value;
                return;
            }
        }
    };
    std::size_t braceAsked = none, brace = none;
    const auto braceFrom = [&](std::size_t from) {
        if (braceAsked <= from && (brace == none || brace >= from)) return;
        braceAsked = from;
        brace = text.find('}', from);
    };

    std::vector<std::string_view> families;
    std::size_t position = 0;
    while (true) {
        const std::size_t rule = findWord(text, "@font-face", position);
        if (rule == none) break;
        std::size_t open = rule + std::string_view("@font-face").size();
        while (open < text.size() && isSpace(text[open])) ++open;
        if (open == text.size() || text[open] != '{') {
            position = rule + 1;
            continue;
        }
        declarationFrom(open + 1);
        braceFrom(open + 1);
        if (declaration == none || (brace != none && brace < declaration)) {
            position = rule + 1;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(";}", declarationValue), text.size());
        families.push_back(text.substr(declarationValue, end - declarationValue));
        position = end;
    }
    return families;
}

// Whether a word character begins `text`, as a pattern's "\b" counts them.
bool startsWithWordCharacter(std::string_view text) {
    if (text.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first < 0x80) {
        const char c = lowercasedASCII(static_cast<char>(first));
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    }
    const std::u32string scalars = unicodeScalars(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    return !scalars.empty() &&
           (isLetterOrNumber(scalars.front()) || scalars.front() == 0x200C || scalars.front() == 0x200D);
}

// Each "<link" element up to its first ">", in any case, "link" ending a word. An element without
// its ">" ends the search, as no later one has one either.
std::vector<std::string_view> linkElements(std::string_view text) {
    std::vector<std::string_view> elements;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = findWord(text, "<link", position);
        if (start == std::string_view::npos) break;
        const std::size_t after = start + 5;
        if (startsWithWordCharacter(text.substr(after))) {
            position = after;
            continue;
        }
        const std::size_t end = text.find('>', after);
        if (end == std::string_view::npos) break;
        elements.push_back(text.substr(start, end + 1 - start));
        position = end + 1;
    }
    return elements;
}

} // namespace

namespace StylesheetLinks {

std::optional<std::string> attribute(std::string_view name, std::string_view element) {
    // Compiled once for each name asked for (a pasted text may hold many elements), per thread.
    thread_local std::map<std::string, TextPattern, std::less<>> patterns;
    auto known = patterns.find(name);
    if (known == patterns.end())
        known = patterns
                    .try_emplace(std::string(name),
                                 "(?i)\\b" + std::string(name) + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
                    .first;
    const TextPattern& pattern = known->second;
    const auto found = pattern.matches(element);
    if (found.empty()) return std::nullopt;
    const auto& groups = found.front();
    for (std::size_t group = 1; group <= 3; ++group)
        if (groups[group]) return groups[group];
    return std::nullopt;
}

std::vector<std::string> linkAddresses(std::string_view text) {
    std::vector<std::string> addresses;
    for (const std::string_view element : linkElements(text)) {
        const auto rel = attribute("rel", element);
        if (!rel || lowercased(*rel).find("stylesheet") == std::string::npos) continue;
        auto href = attribute("href", element);
        if (!href) continue;
        std::string address;
        for (std::size_t at = 0; at < href->size();) {
            if (std::string_view(*href).substr(at).starts_with("&amp;")) {
                address += '&';
                at += 5;
            } else {
                address += (*href)[at++];
            }
        }
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::vector<std::string> importAddresses(std::string_view text) {
    std::vector<std::string> addresses;
    importPattern().forEachMatch(text,
                                 [&](const TextPattern::Groups& match) { addresses.push_back(match[1].value_or("")); });
    return addresses;
}

std::vector<std::string> addresses(std::string_view text) {
    std::vector<std::string> candidates = linkAddresses(text);
    for (auto& address : importAddresses(text)) candidates.push_back(std::move(address));
    if (candidates.empty()) {
        if (lowercased(text).find("<script") != std::string::npos)
            throw QuarloError::config(
                "Quarlo does not load scripts on the pages. Paste the <link> element of a stylesheet, or its address.");
        candidates = whiteSpaceWords(text);
    }
    if (candidates.empty()) throw QuarloError::config("Paste the <link> element of a stylesheet, or its address.");
    std::vector<std::string> unique;
    OnceList once(unique);
    for (auto& candidate : candidates) once.append(std::move(candidate));
    for (const auto& candidate : unique)
        if (!SiteStylesheet::isValidURL(candidate)) throw notAStylesheet(candidate);
    return unique;
}

namespace {

std::optional<std::string> resolveAgainst(std::string_view reference, const boost::urls::url_view& base) {
    const auto relative = boost::urls::parse_uri_reference(trimmedReference(reference));
    if (!relative) return std::nullopt;
    boost::urls::url absolute;
    if (!boost::urls::resolve(base, *relative, absolute)) return std::nullopt;
    if (absolute.scheme() != "https") return std::nullopt;
    return std::string(absolute.buffer());
}

} // namespace

std::optional<std::string> resolve(std::string_view reference, std::string_view base) {
    const auto baseURL = boost::urls::parse_uri(base);
    if (!baseURL) return std::nullopt;
    return resolveAgainst(reference, *baseURL);
}

References references(std::string_view stylesheet, std::string_view base) {
    References found;
    const std::string clean = withoutComments(stylesheet);
    const auto baseURL = boost::urls::parse_uri(base);
    // Without a base no reference resolves; the families are read all the same.
    if (baseURL) {
        importPattern().forEachMatch(clean, [&](const TextPattern::Groups& match) {
            if (auto address = resolveAgainst(match[1].value_or(""), *baseURL))
                found.imports.push_back(std::move(*address));
        });
        const std::string rest = withoutImportStatements(clean);
        for (std::string_view reference : urlReferences(rest))
            if (auto address = resolveAgainst(reference, *baseURL)) found.references.push_back(std::move(*address));
    }
    for (std::string_view declared : fontFaceFamilies(clean)) {
        const std::string family(trimmedReference(declared));
        if (HostedFont::isValidFamily(family)) found.families.push_back(family);
    }
    return found;
}

} // namespace StylesheetLinks

StylesheetReader::StylesheetReader(std::shared_ptr<UrlSession> session, const UploadOptions& options)
    : session_(std::move(session)), retryPolicy_{options.maxRetries, options.retryDelay} {}

std::optional<std::string> StylesheetReader::origin(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->scheme() != "https" || !parsed->has_authority() || parsed->encoded_host().empty())
        return std::nullopt;
    std::string text = "https://" + lowercased(parsed->encoded_host());
    if (parsed->has_port() && !parsed->port().empty()) text += ":" + std::string(parsed->port());
    return text;
}

Async<std::string> StylesheetReader::fetch(std::string url) const {
    const auto check = [url](const UrlResponse& response) {
        const auto type = response.header("Content-Type");
        if (type && lowercased(*type).find("text/html") != std::string::npos)
            throw QuarloError::config(quotedText(url) + " is a web page, not a stylesheet.");
    };
    std::optional<UrlResponse> answer;
    try {
        answer = co_await browserGet(session_, url, retryPolicy_, check, maxStylesheetBytes);
    } catch (const UrlError& error) {
        if (error.code() != UrlError::Code::dataLengthExceedsMaximum) throw;
    }
    if (!answer) throw QuarloError::config(quotedText(url) + " is larger than 4 MB, too large for a stylesheet.");
    co_return decodeUTF8Lossy(answer->body);
}

Async<SiteStylesheet> StylesheetReader::read(std::string address) const {
    co_await checkCancellation();
    const auto parsed = boost::urls::parse_uri(address);
    if (!SiteStylesheet::isValidURL(address) || !parsed) throw notAStylesheet(address);
    const std::string start(parsed->buffer());
    std::vector<std::string> origins;
    std::vector<std::string> families;
    if (auto own = origin(start)) origins.push_back(std::move(*own));
    OnceList originsOnce(origins), familiesOnce(families);

    std::deque<std::string> queue{start};
    std::set<std::string> seen{start};
    bool first = true;
    while (!queue.empty() && seen.size() <= 16) {
        const std::string current = queue.front();
        queue.pop_front();
        std::string text;
        try {
            text = co_await fetch(current);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            if (first) throw;
            continue;
        }
        first = false;
        const auto found = StylesheetLinks::references(text, current);
        for (const auto* list : {&found.imports, &found.references})
            for (const auto& url : *list)
                if (auto from = origin(url)) originsOnce.append(std::move(*from));
        for (const auto& family : found.families) familiesOnce.append(family);
        for (const auto& url : found.imports)
            if (seen.insert(url).second) queue.push_back(url);
    }
    auto stylesheet = SiteStylesheet::make(address, origins, families);
    if (!stylesheet) throw notAStylesheet(address);
    co_return std::move(*stylesheet);
}

} // namespace QuarloCore
