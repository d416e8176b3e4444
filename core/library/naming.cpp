#include "library/naming.h"

#include "platform/crypto.h"
#include "platform/unicode.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace QuarloCore::Naming {

namespace {

bool isASCIILetterOrDigit(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

std::string joined(const std::vector<std::string>& words) {
    if (words.empty()) return std::string(defaultName);
    std::string name;
    for (const auto& word : words) {
        const std::size_t length = name.size() + (name.empty() ? 0 : 1) + word.size();
        if (length > maxMadeNameLength) {
            if (name.empty()) name = word.substr(0, maxMadeNameLength);
            break;
        }
        if (!name.empty()) name.push_back('-');
        name += word;
    }
    return name;
}

bool isResolutionWord(const std::string& word) {
    if (dropWords().contains(word)) return true;
    if (word.size() > 1 && (word.back() == 'p' || word.back() == 'i') &&
        isResolutionNumber(std::string_view(word).substr(0, word.size() - 1)))
        return true;
    const auto x = word.find('x');
    return x != std::string::npos && isResolutionNumber(std::string_view(word).substr(0, x)) &&
           isResolutionNumber(std::string_view(word).substr(x + 1));
}

} // namespace

const std::set<std::string, std::less<>>& dropWords() {
    static const std::set<std::string, std::less<>> words{"2k",  "4k",  "5k",  "6k", "8k",
                                                          "uhd", "fhd", "qhd", "hd", "sd"};
    return words;
}

bool isValidFolderName(std::string_view name) {
    if (name.empty() || name.size() > maxFolderNameLength || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<std::string> folderNameProblem(std::string_view name) {
    if (isValidFolderName(name)) return std::nullopt;
    if (name.size() > maxFolderNameLength)
        return "The folder name \u201C" + quotedBeginning(name) + "\u201D is too long: a folder name has at most " +
               std::to_string(maxFolderNameLength) + " characters.";
    return "\u201C" + std::string(name) +
           "\u201D is not a valid name: use lowercase letters, digits and single hyphens";
}

std::string groupedDecimal(std::size_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string randomSuffix() {
    // An index is the high half of r × 36 for a random 64-bit r; draws whose low half falls
    // below 2^64 mod 36 are discarded, so that every character is equally likely.
    constexpr std::uint64_t count = suffixAlphabet.size();
    constexpr std::uint64_t threshold = (0 - count) % count; // 2^64 mod 36
    std::string suffix;
    suffix.reserve(suffixLength);
    while (suffix.size() < suffixLength) {
        const Bytes random = secureRandomBytes(8);
        std::uint64_t r = 0;
        for (auto byte : random) r = (r << 8) | byte;
        // The 128-bit product from two 32-bit halves of r.
        const std::uint64_t low = (r & 0xFFFF'FFFF) * count;
        const std::uint64_t middle = (r >> 32) * count + (low >> 32);
        const std::uint64_t productHigh = middle >> 32;
        const std::uint64_t productLow = (middle << 32) | (low & 0xFFFF'FFFF);
        if (productLow < threshold) continue;
        suffix.push_back(suffixAlphabet[static_cast<std::size_t>(productHigh)]);
    }
    return suffix;
}

std::string suffixed(std::string_view name, std::string_view suffix) {
    return std::string(name) + "-" + std::string(suffix);
}

std::string numbered(std::string_view name, std::int64_t number) {
    if (number == 0) return std::string(name);
    return std::string(name) + "-" + std::to_string(number);
}

std::string folderNameForTitle(std::string_view title) { return joined(words(unicodeScalars(nfc(title)))); }

std::string suffixedFolderName(std::string_view title, std::string_view suffix) {
    return suffixed(folderNameForTitle(title), suffix);
}

std::string folderNameForFile(std::string_view fileName) {
    auto all = words(withoutExtension(unicodeScalars(nfc(fileName))));
    std::erase_if(all, isResolutionWord);
    return joined(all);
}

std::string titleForFile(std::string_view fileName) {
    const auto scalars = withoutExtension(unicodeScalars(nfc(fileName)));
    std::u32string title;
    bool pendingSeparator = false;
    for (char32_t c : scalars) {
        if (c == U'.' || c == U'_' || isUnicodeWhiteSpace(c)) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !title.empty()) title.push_back(U' ');
        pendingSeparator = false;
        title.push_back(c);
    }
    return utf8FromScalars(title);
}

std::vector<std::string> words(std::u32string_view scalars) {
    std::vector<std::string> list;
    std::string current;
    for (char32_t c : scalars) {
        const auto lower = fullLowercaseMapping(c);
        const char32_t folded = lower.empty() ? c : lower.front();
        if (auto ascii = foldLetter(folded)) {
            current += *ascii;
        } else if (isASCIILetterOrDigit(c)) {
            current.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c));
        } else if (!current.empty()) {
            list.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) list.push_back(std::move(current));
    return list;
}

std::optional<std::string_view> foldLetter(char32_t scalar) {
    static constexpr std::pair<char32_t, std::string_view> table[] = {
        {U'\u00DF', "ss"}, {U'\u00E0', "a"},  {U'\u00E1', "a"},  {U'\u00E2', "a"}, {U'\u00E3', "a"}, {U'\u00E4', "a"},
        {U'\u00E5', "a"},  {U'\u00E6', "ae"}, {U'\u00E7', "c"},  {U'\u00E8', "e"}, {U'\u00E9', "e"}, {U'\u00EA', "e"},
        {U'\u00EB', "e"},  {U'\u00EC', "i"},  {U'\u00ED', "i"},  {U'\u00EE', "i"}, {U'\u00EF', "i"}, {U'\u00F0', "d"},
        {U'\u00F1', "n"},  {U'\u00F2', "o"},  {U'\u00F3', "o"},  {U'\u00F4', "o"}, {U'\u00F5', "o"}, {U'\u00F6', "o"},
        {U'\u00F8', "o"},  {U'\u00F9', "u"},  {U'\u00FA', "u"},  {U'\u00FB', "u"}, {U'\u00FC', "u"}, {U'\u00FD', "y"},
        {U'\u00FE', "th"}, {U'\u00FF', "y"},  {U'\u0101', "a"},  {U'\u0107', "c"}, {U'\u010D', "c"}, {U'\u0111', "d"},
        {U'\u0113', "e"},  {U'\u0119', "e"},  {U'\u011B', "e"},  {U'\u012B', "i"}, {U'\u0142', "l"}, {U'\u0144', "n"},
        {U'\u0148', "n"},  {U'\u014D', "o"},  {U'\u0153', "oe"}, {U'\u0159', "r"}, {U'\u015B', "s"}, {U'\u0161', "s"},
        {U'\u016B', "u"},  {U'\u016F', "u"},  {U'\u017A', "z"},  {U'\u017C', "z"}, {U'\u017E', "z"},
    };
    static_assert(std::size(table) == 53);
    const auto* found = std::lower_bound(std::begin(table), std::end(table), scalar,
                                         [](const auto& entry, char32_t c) { return entry.first < c; });
    if (found == std::end(table) || found->first != scalar) return std::nullopt;
    return found->second;
}

std::u32string withoutExtension(std::u32string_view fileName) {
    const auto dot = fileName.rfind(U'.');
    if (dot == std::u32string_view::npos || dot == 0) return std::u32string(fileName);
    const auto extension = fileName.substr(dot + 1);
    if (extension.empty() || extension.size() > 5 ||
        !std::all_of(extension.begin(), extension.end(), isASCIILetterOrDigit))
        return std::u32string(fileName);
    return std::u32string(fileName.substr(0, dot));
}

bool isResolutionNumber(std::string_view text) {
    return (text.size() == 3 || text.size() == 4) &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace QuarloCore::Naming
