#include "support/font_fixtures.h"

#include "support/child_process.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace QuarloTest {

namespace {

std::filesystem::path packagedFont(const std::filesystem::path& folder, std::string_view fileName) {
    auto path = folder / fileName;
    if (!std::filesystem::exists(path))
        throw std::runtime_error(path.string() + " is missing: scripts/setup installs the test fonts");
    return path;
}

std::uint32_t bigEndian32(const std::vector<std::uint8_t>& data, std::size_t at) {
    return (std::uint32_t(data.at(at)) << 24) | (std::uint32_t(data.at(at + 1)) << 16) |
           (std::uint32_t(data.at(at + 2)) << 8) | std::uint32_t(data.at(at + 3));
}

// The offset of the table directory entry of `tag`.
std::size_t tableEntry(const std::vector<std::uint8_t>& font, std::string_view tag) {
    const std::size_t count = (std::size_t(font.at(4)) << 8) | font.at(5);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t entry = 12 + 16 * index;
        if (std::string_view(reinterpret_cast<const char*>(font.data() + entry), 4) == tag) return entry;
    }
    throw std::runtime_error("the font has no " + std::string(tag) + " table");
}

} // namespace

std::filesystem::path liberationFont(std::string_view fileName) {
    return packagedFont("/usr/share/fonts/truetype/liberation", fileName);
}

std::filesystem::path interVariableFont(std::string_view fileName) {
    return packagedFont("/usr/share/fonts/truetype/inter-vf", fileName);
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + file.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

std::filesystem::path woff2Copy(const std::filesystem::path& font, const std::filesystem::path& directory) {
    const auto copy = directory / font.filename();
    std::filesystem::copy_file(font, copy, std::filesystem::copy_options::overwrite_existing);
    ChildProcess compressor({"woff2_compress", copy.string()});
    compressor.closeInput();
    std::string output;
    compressor.readAll(output, std::chrono::seconds(60));
    const int status = compressor.finish(std::chrono::seconds(5));
    auto result = copy;
    result.replace_extension(".woff2");
    if (status != 0 || !std::filesystem::exists(result))
        throw std::runtime_error("woff2_compress failed: " + ChildProcess::describe(status));
    return result;
}

std::vector<std::uint8_t> withWeightClass(std::vector<std::uint8_t> font, std::uint16_t weightClass) {
    const std::size_t table = bigEndian32(font, tableEntry(font, "OS/2") + 8);
    font.at(table + 4) = static_cast<std::uint8_t>(weightClass >> 8);
    font.at(table + 5) = static_cast<std::uint8_t>(weightClass & 0xFF);
    return font;
}

std::vector<std::uint8_t> withoutTable(std::vector<std::uint8_t> font, std::string_view tag) {
    font.at(tableEntry(font, tag)) = 'X';
    return font;
}

} // namespace QuarloTest
