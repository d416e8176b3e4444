// How the pages use fonts: the one font hosted in the bucket, the chosen families, and the
// outside stylesheets the pages link.
#pragma once

#include "platform/json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// A font hosted under "_fonts/" + 32 lower-case hexadecimal digits.
class HostedFont {
public:
    static constexpr std::string_view folderPrefix = "_fonts/";
    static constexpr std::string_view stylesheetName = "font.css";

    // 1 to 64 scalars: letters, numbers, spaces and "-", neither a space nor "-" at either end.
    static bool isValidFamily(std::string_view family);
    static bool isValidFolder(std::string_view folder);
    // A valid family made of any text (NFC, other characters become spaces, runs of white
    // space become one, at most 64 scalars, trimmed of spaces and "-"); none when nothing is left.
    static std::optional<std::string> cleanFamily(std::string_view text);

    // None unless both are valid.
    static std::optional<HostedFont> make(std::string family, std::string folder);

    const std::string& family() const { return family_; }
    const std::string& folder() const { return folder_; }

    // folder + "/" + name.
    std::string key(std::string_view fileName) const;
    // folder + "/font.css".
    std::string stylesheetKey() const;

    // Canonically equivalent texts are equal, and hash alike.
    bool operator==(const HostedFont& other) const;
    std::size_t hash() const;

    json::value toJson() const;
    // Both keys required strings; DecodingError dataCorrupted "“family” in “folder” is not a
    // valid font" when either is invalid.
    static HostedFont fromJson(const json::value& value);

private:
    HostedFont(std::string family, std::string folder) : family_(std::move(family)), folder_(std::move(folder)) {}
    std::string family_;
    std::string folder_;
};

struct SiteFonts {
    std::optional<HostedFont> hosted;
    std::optional<std::string> text;
    std::optional<std::string> headings;
    std::optional<std::string> tooltips;

    SiteFonts() = default;
    SiteFonts(std::optional<HostedFont> hosted, std::optional<std::string> text, std::optional<std::string> headings,
              std::optional<std::string> tooltips)
        : hosted(std::move(hosted)), text(std::move(text)), headings(std::move(headings)),
          tooltips(std::move(tooltips)) {}

    static const SiteFonts& empty();

    // Canonically equivalent texts are equal, and hash alike.
    bool operator==(const SiteFonts& other) const;
    std::size_t hash() const;

    // Only the present fields.
    json::value toJson() const;
    // Lenient inside; throws DecodingError only when the value is not an object.
    static SiteFonts fromJson(const json::value& value);
};

// An outside stylesheet, the origins browsers reach for it and the families it offers.
class SiteStylesheet {
public:
    // At most 2048 bytes, "https://" and more, only URL characters, no user or password, and a
    // host that is a valid host name.
    static bool isValidURL(std::string_view url);

    // None when the url is invalid; origins that are not "https://" web origins and invalid
    // families are dropped, the others kept as given.
    static std::optional<SiteStylesheet> make(std::string url, const std::vector<std::string>& origins,
                                              const std::vector<std::string>& families);

    const std::string& url() const { return url_; }
    const std::vector<std::string>& origins() const { return origins_; }
    const std::vector<std::string>& families() const { return families_; }

    // Canonically equivalent texts are equal, and hash alike.
    bool operator==(const SiteStylesheet& other) const;
    std::size_t hash() const;

    // All three keys.
    json::value toJson() const;
    // "url" a required string; lenient lists; DecodingError dataCorrupted "“url” is not a valid
    // address" for an invalid url.
    static SiteStylesheet fromJson(const json::value& value);

private:
    SiteStylesheet(std::string url, std::vector<std::string> origins, std::vector<std::string> families)
        : url_(std::move(url)), origins_(std::move(origins)), families_(std::move(families)) {}
    std::string url_;
    std::vector<std::string> origins_;
    std::vector<std::string> families_;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::HostedFont> {
    std::size_t operator()(const QuarloCore::HostedFont& font) const { return font.hash(); }
};

template <>
struct std::hash<QuarloCore::SiteFonts> {
    std::size_t operator()(const QuarloCore::SiteFonts& fonts) const { return fonts.hash(); }
};

template <>
struct std::hash<QuarloCore::SiteStylesheet> {
    std::size_t operator()(const QuarloCore::SiteStylesheet& stylesheet) const { return stylesheet.hash(); }
};
