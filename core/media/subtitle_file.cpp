#include "media/subtitle_file.h"

#include "foundation/quarlo_error.h"
#include "platform/files.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace QuarloCore {

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string lowercased(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

// Strict decoding through an ICU converter: any unmappable or malformed byte fails.
std::optional<std::string> decodeWith(const char* charset, std::span<const std::uint8_t> data) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text(reinterpret_cast<const char*>(data.data()), static_cast<std::int32_t>(data.size()),
                            converter.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8(text);
}

// Each line of the text, cut at every LF (a last line without one included, empty or not).
template <typename Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = text.find('\n', start);
        each(text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start));
        if (newline == std::string_view::npos) return;
        start = newline + 1;
    }
}

std::int64_t countCues(std::string_view webVTT) {
    std::int64_t count = 0;
    forEachLine(webVTT, [&](std::string_view line) {
        if (line.find("-->") != std::string_view::npos) ++count;
    });
    return count;
}

struct SubRipPatterns {
    std::unique_ptr<icu::RegexPattern> timing;
};

std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), 0, error, status));
    if (U_FAILURE(status)) throw std::logic_error(std::string("bad pattern ") + pattern);
    return compiled;
}

const SubRipPatterns& subRipPatterns() {
    static const SubRipPatterns patterns{
        compile(
            R"(\s*([0-9]+):([0-9]{1,2}):([0-9]{1,2})[,.]([0-9]{1,3})\s*-->\s*([0-9]+):([0-9]{1,2}):([0-9]{1,2})[,.]([0-9]{1,3}).*)"),
    };
    return patterns;
}

// Hours, minutes and seconds of one digit get a "0" in front; milliseconds get zeros after.
std::string timestamp(const icu::RegexMatcher& matcher, int firstGroup) {
    UErrorCode status = U_ZERO_ERROR;
    std::string parts[4];
    for (int i = 0; i < 4; ++i) parts[i] = utf8(matcher.group(firstGroup + i, status));
    const auto padded = [](const std::string& part) {
        return icu::UnicodeString::fromUTF8(part).countChar32() == 1 ? "0" + part : part;
    };
    std::string milliseconds = parts[3];
    for (auto length = icu::UnicodeString::fromUTF8(milliseconds).countChar32(); length < 3; ++length)
        milliseconds += '0';
    return padded(parts[0]) + ":" + padded(parts[1]) + ":" + padded(parts[2]) + "." + milliseconds;
}

// The text without the tags that `opensAt` finds, each up to and with the next `close`. One
// pass: a tag without its close ends the removing, as no later tag has one either.
template <typename OpensAt>
std::string removingTags(std::string_view text, OpensAt opensAt, char close) {
    std::string kept;
    std::size_t position = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!opensAt(text, at)) {
            ++at;
            continue;
        }
        const std::size_t end = text.find(close, at + 1);
        if (end == std::string_view::npos) break;
        kept.append(text.substr(position, at - position));
        position = at = end + 1;
    }
    kept.append(text.substr(position));
    return kept;
}

// <font …> and </font …>, the name in any case.
bool fontTagAt(std::string_view text, std::size_t at) {
    if (text[at] != '<') return false;
    std::size_t name = at + 1;
    if (name < text.size() && text[name] == '/') ++name;
    if (text.size() - name < 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((text[name + i] | 0x20) != "font"[i]) return false;
    return true;
}

// A SubStation override such as {\an8}.
bool overrideTagAt(std::string_view text, std::size_t at) {
    return text[at] == '{' && at + 1 < text.size() && text[at + 1] == '\\';
}

[[noreturn]] void refuseAsNotSubtitles(std::string_view fileName) {
    throw QuarloError::source("“" + std::string(fileName) +
                              "” is not a subtitle file. Quarlo reads WebVTT and SubRip files.");
}

[[noreturn]] void refuseAsTooLarge(std::string_view fileName) {
    throw QuarloError::source("“" + std::string(fileName) + "” is larger than the " +
                              std::to_string(SubtitleDocument::maximumFileBytes >> 20) +
                              " MB a subtitle file can have.");
}

// The bytes of a file within the bound, refused by its size before they are read.
Bytes readSubtitleFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > SubtitleDocument::maximumFileBytes) refuseAsTooLarge(file.filename().string());
    return readFile(file);
}

} // namespace

// ---------------------------------------------------------------------------------------

const std::set<std::string>& SubtitleTrack::fileExtensions() {
    static const std::set<std::string> extensions{"vtt", "srt"};
    return extensions;
}

bool SubtitleTrack::isSubtitleFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return fileExtensions().contains(lowercased(std::string_view(name).substr(dot + 1)));
}

std::string SubtitleTrack::label() const {
    std::string text = SubtitleLanguage::displayName(language.empty() ? SubtitleLanguage::undetermined : language);
    switch (kind) {
    case Kind::subtitles: break;
    case Kind::captions: text += " CC"; break;
    case Kind::autoGenerated: text += " (auto-generated)"; break;
    }
    return text;
}

// ---------------------------------------------------------------------------------------

std::optional<std::string> SubtitleDocument::decodeText(std::span<const std::uint8_t> data) {
    std::optional<std::string> text;
    const bool hasByteOrderMark =
        data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    if (hasByteOrderMark) {
        text = decodeWith("UTF-16", data);
    } else if (std::find(data.begin(), data.end(), 0) != data.end()) {
        return std::nullopt;
    } else {
        text = decodeWith("UTF-8", data);
        if (!text) text = decodeWith("windows-1252", data);
    }
    if (text && text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    return text;
}

std::optional<std::string> SubtitleDocument::convertSubRip(std::string_view text) {
    const SubRipPatterns& patterns = subRipPatterns();
    std::string webVTT = "WEBVTT\n";
    webVTT.reserve(text.size() + webVTT.size());
    bool sawTiming = false;
    forEachLine(text, [&](std::string_view line) {
        webVTT += '\n';
        // Only a line with an arrow can be a timing line: no other is given to the expression.
        if (line.find("-->") != std::string_view::npos) {
            const icu::UnicodeString unicodeLine = unicode(line);
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> timing(patterns.timing->matcher(unicodeLine, status));
            if (U_SUCCESS(status) && timing->matches(status)) {
                webVTT += timestamp(*timing, 1) + " --> " + timestamp(*timing, 5);
                sawTiming = true;
                return;
            }
        }
        webVTT += removingTags(removingTags(line, fontTagAt, '>'), overrideTagAt, '}');
    });
    if (!sawTiming) return std::nullopt;
    return webVTT;
}

SubtitleDocument::SubtitleDocument(std::span<const std::uint8_t> data, std::string_view fileName) {
    if (data.size() > maximumFileBytes) refuseAsTooLarge(fileName);
    auto decoded = decodeText(data);
    if (!decoded) refuseAsNotSubtitles(fileName);
    std::string text;
    text.reserve(decoded->size());
    for (std::size_t i = 0; i < decoded->size(); ++i) {
        const char c = (*decoded)[i];
        if (c != '\r')
            text += c;
        else if (i + 1 < decoded->size() && (*decoded)[i + 1] == '\n')
            continue;
        else
            text += '\n';
    }
    if (!text.starts_with("WEBVTT")) {
        auto converted = convertSubRip(text);
        if (!converted) refuseAsNotSubtitles(fileName);
        text = std::move(*converted);
    }
    cueCount = countCues(text);
    if (cueCount < 1) throw QuarloError::source("“" + std::string(fileName) + "” has no subtitles in it.");
    if (!text.ends_with('\n')) text += '\n';
    webVTT = std::move(text);
}

SubtitleDocument::SubtitleDocument(const std::filesystem::path& file)
    : SubtitleDocument(readSubtitleFile(file), file.filename().string()) {}

// ---------------------------------------------------------------------------------------

namespace SubtitleLanguage {

namespace {

struct ISOLanguages {
    std::set<std::string> twoLetter;
    std::map<std::string, std::string> twoLetterByThreeLetter;
    std::map<std::string, std::string> codesByEnglishName;
};

const ISOLanguages& isoLanguages() {
    static const ISOLanguages languages = [] {
        ISOLanguages result;
        for (const char* const* code = uloc_getISOLanguages(); *code; ++code) {
            const std::string twoLetter(*code);
            if (twoLetter.size() != 2) continue;
            result.twoLetter.insert(twoLetter);
            const std::string threeLetter = uloc_getISO3Language(*code);
            if (!threeLetter.empty()) result.twoLetterByThreeLetter.emplace(threeLetter, twoLetter);
            UErrorCode status = U_ZERO_ERROR;
            UChar name[256];
            const auto length = uloc_getDisplayLanguage(*code, "en_US", name, 256, &status);
            if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length >= 256) continue;
            const icu::UnicodeString englishName(name, length);
            if (englishName == icu::UnicodeString(*code, -1, US_INV)) continue;
            result.codesByEnglishName.emplace(utf8(icu::UnicodeString(englishName).toLower(icu::Locale::getRoot())),
                                              twoLetter);
        }
        return result;
    }();
    return languages;
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

} // namespace

const std::map<std::string, std::string>& bibliographicCodes() {
    static const std::map<std::string, std::string> codes{
        {"chi", "zh"}, {"cze", "cs"}, {"dut", "nl"}, {"fre", "fr"},
        {"ger", "de"}, {"gre", "el"}, {"rum", "ro"}, {"slo", "sk"},
    };
    return codes;
}

const std::map<std::string, std::string>& codesByEnglishName() { return isoLanguages().codesByEnglishName; }

std::vector<std::string> fileNameWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isLetterOrNumber(c)) {
            word.append(text.substr(start, i - start));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::optional<std::string> normalizedCode(std::string_view word) {
    if (word.size() < 2 || word.size() > 3) return std::nullopt;
    std::string lower;
    for (char c : word) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (auto found = bibliographicCodes().find(lower); found != bibliographicCodes().end()) return found->second;
    const ISOLanguages& languages = isoLanguages();
    if (lower.size() == 2) {
        if (languages.twoLetter.contains(lower)) return lower;
        return std::nullopt;
    }
    if (auto found = languages.twoLetterByThreeLetter.find(lower); found != languages.twoLetterByThreeLetter.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::string> code(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    const auto words = fileNameWords(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
    if (words.empty()) return std::nullopt;
    const std::string& last = words.back();
    const auto isRegion = [](std::string_view word) {
        return word.size() == 2 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    if (words.size() >= 2 && isRegion(last)) {
        if (auto code = normalizedCode(words[words.size() - 2])) return *code + "-" + last;
    }
    if (auto code = normalizedCode(last)) return code;
    const auto& names = codesByEnglishName();
    if (auto found = names.find(lowercased(last)); found != names.end()) return found->second;
    return std::nullopt;
}

std::string displayName(std::string_view code) {
    if (code.empty() || code == undetermined) return "Subtitles";
    const std::string identifier(code);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
    if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale(identifier.c_str());
    // Only a language that the locale data names gets a name.
    status = U_ZERO_ERROR;
    UChar languageName[256];
    const auto languageLength = uloc_getDisplayLanguage(locale.getName(), locale.getName(), languageName, 256, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || languageLength <= 0) return identifier;
    icu::UnicodeString name;
    locale.getDisplayName(locale, name);
    if (name.isEmpty()) return identifier;
    const int32_t firstLength = U16_LENGTH(name.char32At(0));
    icu::UnicodeString first(name, 0, firstLength);
    first.toUpper(icu::Locale::getRoot());
    return utf8(first + icu::UnicodeString(name, firstLength));
}

} // namespace SubtitleLanguage
} // namespace QuarloCore
