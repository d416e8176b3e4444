#include "site/font_package.h"

#include "foundation/quarlo_error.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "site/quoted_text.h"
#include "site/text_pattern.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace QuarloCore {

namespace {

constexpr std::string_view fontCacheControl = "public, max-age=31536000, immutable";

QuarloError noFontFiles() { return QuarloError::config("The font has no font files."); }

// One FreeType library and one face of the data, released together.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    explicit FreeTypeFace(std::span<const std::uint8_t> data) {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) face = nullptr;
    }
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
};

// The span of the "wght" axis when it lies within 1 to 1000.
std::optional<WeightRange> variableWeight(const FreeTypeFace& font) {
    if (!FT_HAS_MULTIPLE_MASTERS(font.face)) return std::nullopt;
    FT_MM_Var* axes = nullptr;
    if (FT_Get_MM_Var(font.face, &axes) != 0 || !axes) return std::nullopt;
    std::optional<WeightRange> weight;
    for (FT_UInt index = 0; index < axes->num_axis; ++index) {
        const FT_Var_Axis& axis = axes->axis[index];
        if (axis.tag != FT_MAKE_TAG('w', 'g', 'h', 't')) continue;
        const double minimum = static_cast<double>(axis.minimum) / 65536.0;
        const double maximum = static_cast<double>(axis.maximum) / 65536.0;
        if (minimum >= 1.0 && maximum <= 1000.0 && minimum <= maximum)
            weight = WeightRange{static_cast<std::int64_t>(minimum), static_cast<std::int64_t>(maximum)};
        break;
    }
    FT_Done_MM_Var(font.library, axes);
    return weight;
}

// usWeightClass of the "OS/2" table: 1 to 9 are hundreds, 0 and above 1000 count as 400.
std::int64_t staticWeight(const FreeTypeFace& font) {
    FT_ULong length = 0;
    const FT_ULong tag = FT_MAKE_TAG('O', 'S', '/', '2');
    if (FT_Load_Sfnt_Table(font.face, tag, 0, nullptr, &length) != 0 || length < 6) return 400;
    Bytes table(length);
    if (FT_Load_Sfnt_Table(font.face, tag, 0, table.data(), &length) != 0) return 400;
    const std::int64_t weight = (table[4] << 8) | table[5];
    if (weight >= 1 && weight <= 9) return weight * 100;
    if (weight == 0 || weight > 1000) return 400;
    return weight;
}

// Distance of the weights from 400, and 1000 more for an italic face.
std::int64_t regularScore(const FontFacts& facts) {
    const auto [lower, upper] = facts.weight;
    const std::int64_t distance =
        lower <= 400 && 400 <= upper ? 0 : std::min(std::llabs(lower - 400), std::llabs(upper - 400));
    return distance + (facts.isItalic ? 1000 : 0);
}

} // namespace

// ---- Formats.

std::string_view toString(FontFormat format) {
    switch (format) {
    case FontFormat::woff2: return "woff2";
    case FontFormat::woff: return "woff";
    case FontFormat::truetype: return "truetype";
    case FontFormat::opentype: return "opentype";
    }
    return "woff2";
}

std::optional<FontFormat> parseFontFormat(std::string_view text) {
    for (FontFormat format : {FontFormat::woff2, FontFormat::woff, FontFormat::truetype, FontFormat::opentype})
        if (toString(format) == text) return format;
    return std::nullopt;
}

std::optional<FontFormat> detectFontFormat(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return std::nullopt;
    const std::string_view signature = asText(data.first(4));
    if (signature == "wOF2") return FontFormat::woff2;
    if (signature == "wOFF") return FontFormat::woff;
    if (signature == "OTTO") return FontFormat::opentype;
    if (signature == "true") return FontFormat::truetype;
    if (data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0) return FontFormat::truetype;
    return std::nullopt;
}

std::string_view fileExtension(FontFormat format) {
    switch (format) {
    case FontFormat::woff2: return "woff2";
    case FontFormat::woff: return "woff";
    case FontFormat::truetype: return "ttf";
    case FontFormat::opentype: return "otf";
    }
    return "woff2";
}

std::string_view contentType(FontFormat format) {
    switch (format) {
    case FontFormat::woff2: return "font/woff2";
    case FontFormat::woff: return "font/woff";
    case FontFormat::truetype: return "font/ttf";
    case FontFormat::opentype: return "font/otf";
    }
    return "font/woff2";
}

const ObjectHeaders& fontStylesheetHeaders() {
    static const ObjectHeaders headers{"text/css; charset=utf-8", std::string(fontCacheControl), {}};
    return headers;
}

ObjectHeaders fontFileHeaders(FontFormat format) {
    return ObjectHeaders{std::string(contentType(format)), std::string(fontCacheControl), {}};
}

// ---- Files and facts.

FontFile::FontFile(Bytes data, FontFormat format)
    : name(contentName(data) + "." + std::string(fileExtension(format))), data(std::move(data)), format(format) {}

std::string FontFile::contentName(std::span<const std::uint8_t> data) {
    const auto digest = sha256(data);
    return hexEncode(digest).substr(0, 32);
}

std::optional<FontFacts> FontFacts::read(std::span<const std::uint8_t> data) {
    const FreeTypeFace font(data);
    if (!font.face) return std::nullopt;
    FontFacts facts;
    facts.family = font.face->family_name ? font.face->family_name : "";
    if (const auto variable = variableWeight(font)) {
        facts.weight = *variable;
    } else {
        const std::int64_t weight = staticWeight(font);
        facts.weight = WeightRange{weight, weight};
    }
    facts.isItalic = (font.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    return facts;
}

// ---- Packages.

FontPackage FontPackage::importFiles(const std::vector<std::filesystem::path>& paths) {
    struct ImportedFont {
        std::string fileName;
        FontFile file;
        FontFacts facts;
    };
    std::vector<ImportedFont> imported;
    for (const auto& path : paths) {
        Bytes data = readFile(path);
        const auto format = detectFontFormat(data);
        const auto facts = format ? FontFacts::read(data) : std::nullopt;
        const std::string fileName = path.filename().string();
        if (!format || !facts)
            throw QuarloError::config(quotedText(fileName) + " is not a font that Quarlo can use. "
                                                             "Use a WOFF2, WOFF, OTF or TTF file.");
        imported.push_back(ImportedFont{fileName, FontFile(std::move(data), *format), *facts});
    }
    for (std::size_t later = 1; later < imported.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const auto& a = imported[earlier].facts;
            const auto& b = imported[later].facts;
            if (a.isItalic == b.isItalic && a.weight.lower <= b.weight.upper && b.weight.lower <= a.weight.upper)
                throw QuarloError::config(quotedText(imported[earlier].fileName) + " and " +
                                          quotedText(imported[later].fileName) +
                                          " give the same weight and style. Choose one of them.");
        }
    std::string family;
    std::optional<std::int64_t> bestScore;
    for (const auto& font : imported) {
        const std::int64_t score = regularScore(font.facts);
        if (!bestScore || score < *bestScore) {
            bestScore = score;
            family = font.facts.family;
        }
    }
    std::vector<FontFace> faces;
    for (auto& font : imported)
        faces.push_back(FontFace{std::move(font.file), font.facts.weight, font.facts.isItalic, std::nullopt});
    return make(family, faces);
}

bool FontPackage::isValidUnicodeRange(std::string_view range) {
    static const TextPattern pattern(
        R"(\A(?:U\+[0-9A-Fa-f?]{1,6}(-[0-9A-Fa-f]{1,6})?(, *U\+[0-9A-Fa-f?]{1,6}(-[0-9A-Fa-f]{1,6})?)*)\z)");
    try {
        return pattern.matchesWhole(range);
    } catch (const std::exception&) {
        return false;
    }
}

std::string FontPackage::rule(const FontFace& face, std::string_view family) {
    const auto [lower, upper] = face.weight;
    std::string text = "@font-face {\n";
    text += "  font-family: \"" + std::string(family) + "\";\n";
    text += std::string("  font-style: ") + (face.isItalic ? "italic" : "normal") + ";\n";
    text += "  font-weight: " + std::to_string(lower) + (lower == upper ? "" : " " + std::to_string(upper)) + ";\n";
    text += "  font-display: swap;\n";
    text += "  src: url(" + face.file.name + ") format(\"" + std::string(toString(face.file.format)) + "\");\n";
    if (face.unicodeRange) text += "  unicode-range: " + *face.unicodeRange + ";\n";
    text += "}";
    return text;
}

FontPackage FontPackage::make(std::string_view family, const std::vector<FontFace>& faces) {
    if (faces.empty()) throw noFontFiles();
    const auto cleaned = HostedFont::cleanFamily(family);
    const auto badFamily = [&] {
        return QuarloError::config(quotedText(family) + " is not a font name that Quarlo can use.");
    };
    if (!cleaned) throw badFamily();
    for (const auto& face : faces)
        if (face.unicodeRange && !isValidUnicodeRange(*face.unicodeRange))
            throw QuarloError::config(quotedText(*face.unicodeRange) + " is not a valid character range for a font.");
    std::string stylesheet;
    std::vector<FontFile> files;
    for (const auto& face : faces) {
        stylesheet += rule(face, *cleaned) + "\n";
        const bool known =
            std::any_of(files.begin(), files.end(), [&](const FontFile& file) { return file.name == face.file.name; });
        if (!known) files.push_back(face.file);
    }
    const std::string folder = std::string(HostedFont::folderPrefix) + FontFile::contentName(asBytes(stylesheet));
    auto font = HostedFont::make(*cleaned, folder);
    if (!font) throw badFamily();
    return FontPackage(std::move(*font), std::move(stylesheet), std::move(files));
}

std::vector<std::string> FontPackage::objectKeys() const {
    std::vector<std::string> keys;
    for (const auto& file : files_) keys.push_back(font_.key(file.name));
    keys.push_back(font_.stylesheetKey());
    return keys;
}

} // namespace QuarloCore
