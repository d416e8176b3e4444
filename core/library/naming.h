// The names of video folders: validity, names made from titles and file names, numbered and
// suffixed variants, and the random suffix.
#pragma once

#include "platform/unicode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuarloCore::Naming {

inline constexpr std::string_view suffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t suffixLength = 8;
inline constexpr std::string_view defaultName = "video";
// The longest folder name a publish takes: with the media folder, the subfolders and the file
// names under it, an object key stays far below storage's 1,024 bytes.
inline constexpr std::size_t maxFolderNameLength = 200;
// Names made from titles and file names are cut to this, so that the random suffix of an
// unlisted video and a number still fit.
inline constexpr std::size_t maxMadeNameLength = maxFolderNameLength - 20;

// Left out of names made from file names.
const std::set<std::string, std::less<>>& dropWords();

// The one rule of folder names, for every path that takes one (a publish, a move, a sheet's
// cells, a listing): not empty, at most maxFolderNameLength characters, no "-" at either end,
// no "--", only a-z, 0-9 and "-".
bool isValidFolderName(std::string_view name);
// Why a name breaks that rule, in words; none for a valid name. A long name is quoted by its
// beginning only.
std::optional<std::string> folderNameProblem(std::string_view name);
// The text as a message quotes it (the platform's one rule for every refusal).
using QuarloCore::quotedBeginning;
// A byte count as a message writes it: 1048576 as "1,048,576".
std::string groupedDecimal(std::size_t number);
// suffixLength characters drawn uniformly from suffixAlphabet with the secure random source.
std::string randomSuffix();
// name + "-" + suffix.
std::string suffixed(std::string_view name, std::string_view suffix);
// The name itself for 0, else name + "-" + number.
std::string numbered(std::string_view name, std::int64_t number);
// The highest number that numbering gives a name.
inline constexpr std::int64_t maxNumber = 999;
// The words of the title joined with "-", cut after the last whole word within
// maxMadeNameLength (a longer first word is cut at the limit).
std::string folderNameForTitle(std::string_view title);
// folderNameForTitle(title) + "-" + suffix.
std::string suffixedFolderName(std::string_view title, std::string_view suffix);
// The folder name suggested for a source file (its last path component, extension included).
std::string folderNameForFile(std::string_view fileName);
// The title suggested for a source file.
std::string titleForFile(std::string_view fileName);

// The steps the operations share.
std::vector<std::string> words(std::u32string_view scalars);
// The ASCII form of a lower-case Latin letter with a diacritic or a ligature.
std::optional<std::string_view> foldLetter(char32_t scalar);
std::u32string withoutExtension(std::u32string_view fileName);
// 3 or 4 ASCII digits.
bool isResolutionNumber(std::string_view text);

} // namespace QuarloCore::Naming
