// Font files for tests: Debian's font packages (installed by scripts/setup), WOFF2 files made
// from them at test time with woff2_compress, and copies with one table entry changed.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloTest {

// A file of fonts-liberation, e.g. "LiberationSans-Regular.ttf".
std::filesystem::path liberationFont(std::string_view fileName);
// A file of fonts-inter-variable, e.g. "Inter-roman.var.ttf".
std::filesystem::path interVariableFont(std::string_view fileName);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file);

// Writes `font` compressed to WOFF2 into `directory` and returns the new file.
std::filesystem::path woff2Copy(const std::filesystem::path& font, const std::filesystem::path& directory);

// The font's bytes with the usWeightClass of its "OS/2" table set to `weightClass`.
std::vector<std::uint8_t> withWeightClass(std::vector<std::uint8_t> font, std::uint16_t weightClass);
// The font's bytes with the table entry `tag` renamed, so the font seems to lack that table.
std::vector<std::uint8_t> withoutTable(std::vector<std::uint8_t> font, std::string_view tag);

} // namespace QuarloTest
