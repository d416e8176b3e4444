#include "site/site_fonts.h"

#include "foundation/decoding_error.h"
#include "foundation/hostname.h"
#include "foundation/record_json.h"
#include "platform/unicode.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <functional>

namespace QuarloCore {

namespace {

constexpr std::size_t maxFamilyScalars = 64;
constexpr std::size_t folderDigits = 32;
constexpr std::size_t maxURLBytes = 2048;
constexpr std::string_view httpsPrefix = "https://";
constexpr std::string_view urlCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                           "._~:/?#[]@!$%&()*+,;=-";

bool isFamilyScalar(char32_t scalar) { return scalar == U' ' || scalar == U'-' || isLetterOrNumber(scalar); }
bool isTrimmedAtEnds(char32_t scalar) { return scalar == U' ' || scalar == U'-'; }

bool equalOptionals(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return canonicallyEqual(*a, *b);
}

bool equalLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return canonicallyEqual(x, y); });
}

std::size_t textHash(std::string_view text) { return std::hash<std::string>{}(nfc(text)); }

json::array stringsJson(const std::vector<std::string>& texts) {
    json::array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

// The string elements of an array member; anything but an array gives none.
std::vector<std::string> lenientStrings(const json::object& object, std::string_view key) {
    std::vector<std::string> texts;
    const auto* value = RecordJson::member(object, key);
    if (!value || !value->is_array()) return texts;
    for (const auto& element : value->get_array())
        if (element.is_string()) texts.emplace_back(element.get_string());
    return texts;
}

// A family member that is a valid family; none otherwise.
std::optional<std::string> lenientFamily(const json::object& object, std::string_view key) {
    const auto family = RecordJson::stringIfString(object, key);
    if (!family || !HostedFont::isValidFamily(*family)) return std::nullopt;
    return std::string(*family);
}

} // namespace

// ---------------------------------------------------------------------------------------
// HostedFont

bool HostedFont::isValidFamily(std::string_view family) {
    const std::u32string scalars = unicodeScalars(family);
    if (scalars.empty() || scalars.size() > maxFamilyScalars) return false;
    if (!std::all_of(scalars.begin(), scalars.end(), isFamilyScalar)) return false;
    return !isTrimmedAtEnds(scalars.front()) && !isTrimmedAtEnds(scalars.back());
}

bool HostedFont::isValidFolder(std::string_view folder) {
    if (!folder.starts_with(folderPrefix)) return false;
    const std::string_view digest = folder.substr(folderPrefix.size());
    return digest.size() == folderDigits && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> HostedFont::cleanFamily(std::string_view text) {
    std::u32string scalars = unicodeScalars(nfc(text));
    for (char32_t& scalar : scalars)
        if (!isFamilyScalar(scalar)) scalar = U' ';

    // Every remaining separator is a space: join the non-empty pieces with one.
    std::u32string joined;
    for (std::size_t start = 0; start < scalars.size();) {
        const std::size_t space = std::min(scalars.find(U' ', start), scalars.size());
        if (space > start) {
            if (!joined.empty()) joined += U' ';
            joined.append(scalars, start, space - start);
        }
        start = space + 1;
    }
    if (joined.size() > maxFamilyScalars) joined.resize(maxFamilyScalars);

    const auto first = std::find_if_not(joined.begin(), joined.end(), isTrimmedAtEnds);
    const auto last = std::find_if_not(joined.rbegin(), std::make_reverse_iterator(first), isTrimmedAtEnds).base();
    if (first == last) return std::nullopt;
    return utf8FromScalars(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

std::optional<HostedFont> HostedFont::make(std::string family, std::string folder) {
    if (!isValidFamily(family) || !isValidFolder(folder)) return std::nullopt;
    return HostedFont(std::move(family), std::move(folder));
}

std::string HostedFont::key(std::string_view fileName) const { return folder_ + "/" + std::string(fileName); }

std::string HostedFont::stylesheetKey() const { return key(stylesheetName); }

bool HostedFont::operator==(const HostedFont& other) const {
    return canonicallyEqual(family_, other.family_) && canonicallyEqual(folder_, other.folder_);
}

std::size_t HostedFont::hash() const {
    std::size_t seed = textHash(family_);
    boost::hash_combine(seed, textHash(folder_));
    return seed;
}

json::value HostedFont::toJson() const { return json::object{{"family", family_}, {"folder", folder_}}; }

HostedFont HostedFont::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "a hosted font");
    std::string family(RecordJson::string(RecordJson::required(object, "family"), "family"));
    std::string folder(RecordJson::string(RecordJson::required(object, "folder"), "folder"));
    auto font = make(family, folder);
    if (!font)
        throw DecodingError::dataCorrupted("\u201C" + family + "\u201D in \u201C" + folder +
                                           "\u201D is not a valid font");
    return *std::move(font);
}

// ---------------------------------------------------------------------------------------
// SiteFonts

const SiteFonts& SiteFonts::empty() {
    static const SiteFonts value;
    return value;
}

bool SiteFonts::operator==(const SiteFonts& other) const {
    return hosted == other.hosted && equalOptionals(text, other.text) && equalOptionals(headings, other.headings) &&
           equalOptionals(tooltips, other.tooltips);
}

std::size_t SiteFonts::hash() const {
    std::size_t seed = hosted ? hosted->hash() : 0;
    for (const auto* family : {&text, &headings, &tooltips}) {
        boost::hash_combine(seed, family->has_value());
        if (*family) boost::hash_combine(seed, textHash(**family));
    }
    return seed;
}

json::value SiteFonts::toJson() const {
    json::object object;
    if (hosted) object["hosted"] = hosted->toJson();
    if (text) object["text"] = *text;
    if (headings) object["headings"] = *headings;
    if (tooltips) object["tooltips"] = *tooltips;
    return object;
}

SiteFonts SiteFonts::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "the fonts");
    SiteFonts fonts;
    if (const auto* hosted = RecordJson::member(object, "hosted")) {
        try {
            fonts.hosted = HostedFont::fromJson(*hosted);
        } catch (const DecodingError&) {
            // An unreadable hosted font reads as none.
        }
    }
    fonts.text = lenientFamily(object, "text");
    fonts.headings = lenientFamily(object, "headings");
    fonts.tooltips = lenientFamily(object, "tooltips");
    return fonts;
}

// ---------------------------------------------------------------------------------------
// SiteStylesheet

bool SiteStylesheet::isValidURL(std::string_view url) {
    if (url.size() > maxURLBytes) return false;
    if (!url.starts_with(httpsPrefix) || url.size() == httpsPrefix.size()) return false;
    // Only ASCII bytes can be URL characters, so a byte check covers every scalar.
    if (url.find_first_not_of(urlCharacters) != std::string_view::npos) return false;
    const auto parsed = parseAuthorityAddress(url);
    if (!parsed || parsed->has_userinfo()) return false;
    const auto host = parsed->encoded_host();
    return Hostname::make(std::string_view(host.data(), host.size())).has_value();
}

std::optional<SiteStylesheet> SiteStylesheet::make(std::string url, const std::vector<std::string>& origins,
                                                   const std::vector<std::string>& families) {
    if (!isValidURL(url)) return std::nullopt;
    std::vector<std::string> keptOrigins;
    for (const auto& origin : origins)
        if (origin.starts_with(httpsPrefix) && WebOrigin::make(origin)) keptOrigins.push_back(origin);
    std::vector<std::string> keptFamilies;
    std::copy_if(families.begin(), families.end(), std::back_inserter(keptFamilies), HostedFont::isValidFamily);
    return SiteStylesheet(std::move(url), std::move(keptOrigins), std::move(keptFamilies));
}

bool SiteStylesheet::operator==(const SiteStylesheet& other) const {
    return canonicallyEqual(url_, other.url_) && equalLists(origins_, other.origins_) &&
           equalLists(families_, other.families_);
}

std::size_t SiteStylesheet::hash() const {
    std::size_t seed = textHash(url_);
    for (const auto* list : {&origins_, &families_}) {
        boost::hash_combine(seed, list->size());
        for (const auto& text : *list) boost::hash_combine(seed, textHash(text));
    }
    return seed;
}

json::value SiteStylesheet::toJson() const {
    return json::object{{"url", url_}, {"origins", stringsJson(origins_)}, {"families", stringsJson(families_)}};
}

SiteStylesheet SiteStylesheet::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "a stylesheet");
    std::string url(RecordJson::string(RecordJson::required(object, "url"), "url"));
    auto stylesheet = make(url, lenientStrings(object, "origins"), lenientStrings(object, "families"));
    if (!stylesheet) throw DecodingError::dataCorrupted("\u201C" + url + "\u201D is not a valid address");
    return *std::move(stylesheet);
}

} // namespace QuarloCore
