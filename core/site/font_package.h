// Hosted fonts ready for the bucket: font files recognised by their first bytes and named by
// their content, the facts a font file gives about its first face, and the package of files with
// its "font.css" in a folder named after that stylesheet.
#pragma once

#include "foundation/bucket_types.h"
#include "site/site_fonts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

enum class FontFormat { woff2, woff, truetype, opentype };

// The CSS format name: "woff2", "woff", "truetype", "opentype".
std::string_view toString(FontFormat format);
std::optional<FontFormat> parseFontFormat(std::string_view text);
// From the first four bytes: "wOF2", "wOFF", "OTTO", "true" or 00 01 00 00.
std::optional<FontFormat> detectFontFormat(std::span<const std::uint8_t> data);
// "woff2", "woff", "ttf", "otf".
std::string_view fileExtension(FontFormat format);
// "font/woff2", "font/woff", "font/ttf", "font/otf".
std::string_view contentType(FontFormat format);

// "text/css; charset=utf-8", "public, max-age=31536000, immutable", no metadata.
const ObjectHeaders& fontStylesheetHeaders();
// The headers of a font file of that format, with the same cache control.
ObjectHeaders fontFileHeaders(FontFormat format);

struct FontFile {
    std::string name; // contentName + "." + extension
    Bytes data;
    FontFormat format;

    FontFile(Bytes data, FontFormat format);
    bool operator==(const FontFile&) const = default;

    // The first 32 lower-case hexadecimal digits of the SHA-256 of the bytes.
    static std::string contentName(std::span<const std::uint8_t> data);
};

// A closed range of CSS weights; a static face has lower == upper.
struct WeightRange {
    std::int64_t lower = 400;
    std::int64_t upper = 400;
    bool operator==(const WeightRange&) const = default;
};

struct FontFace {
    FontFile file;
    WeightRange weight;
    bool isItalic = false;
    std::optional<std::string> unicodeRange; // none: every character
    bool operator==(const FontFace&) const = default;
};

// What a font file says about its first face.
struct FontFacts {
    std::string family;
    WeightRange weight; // within 1 to 1000
    bool isItalic = false;
    bool operator==(const FontFacts&) const = default;

    // None when the data holds no face the font reader can open.
    static std::optional<FontFacts> read(std::span<const std::uint8_t> data);
};

class FontPackage {
public:
    // The user's own font files, each read whole; the face nearest to a regular upright one
    // names the family. Throws QuarloError::config for a file that is no usable font, two files
    // of the same style with overlapping weights, or no files; file errors pass unchanged.
    static FontPackage importFiles(const std::vector<std::filesystem::path>& files);
    // One @font-face rule per face, the files in the order the faces first use them, the folder
    // named after the stylesheet. Throws QuarloError::config.
    static FontPackage make(std::string_view family, const std::vector<FontFace>& faces);

    // The whole text against the CSS unicode-range pattern.
    static bool isValidUnicodeRange(std::string_view range);
    // The @font-face rule of one face, without a line feed at the end.
    static std::string rule(const FontFace& face, std::string_view family);

    const HostedFont& font() const { return font_; }
    const std::string& stylesheet() const { return stylesheet_; }
    const std::vector<FontFile>& files() const { return files_; }
    bool operator==(const FontPackage&) const = default;

    // folder + "/" + each file's name, then folder + "/font.css".
    std::vector<std::string> objectKeys() const;

private:
    FontPackage(HostedFont font, std::string stylesheet, std::vector<FontFile> files)
        : font_(std::move(font)), stylesheet_(std::move(stylesheet)), files_(std::move(files)) {}
    HostedFont font_;
    std::string stylesheet_;
    std::vector<FontFile> files_;
};

} // namespace QuarloCore
