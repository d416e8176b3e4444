// A Google Fonts family as a hosted font: its stylesheet read as a desktop browser gets it, the
// faces the pages need (upright and italic, at the weights CSS matching gives for 400, 500 and
// 600), their WOFF2 files downloaded and packed.
#pragma once

#include "foundation/uploader.h"
#include "platform/async.h"
#include "platform/url_session.h"
#include "site/font_package.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class GoogleFonts {
public:
    // The public CSS API endpoint, the host of its font files and the web site of the family list.
    static constexpr std::string_view defaultBaseURL = "https://fonts.googleapis.com";
    static constexpr std::string_view defaultFileHost = "fonts.gstatic.com";
    static constexpr std::string_view webSite = "https://fonts.google.com";

    // One @font-face rule as the stylesheet declares it.
    struct DeclaredFace {
        std::string family;
        std::int64_t weight = 400;
        bool isItalic = false;
        std::string url;
        std::optional<std::string> unicodeRange;
        bool operator==(const DeclaredFace&) const = default;

        // Throws QuarloError::config "Google Fonts sent a font rule that Quarlo cannot read."
        static DeclaredFace fromRule(std::string_view rule, std::string_view fileHost);
    };

    // A face for the package, covering every declared weight of one file, style and range.
    struct SelectedFace {
        WeightRange weight;
        bool isItalic = false;
        std::string url;
        std::optional<std::string> unicodeRange;
        bool operator==(const SelectedFace&) const = default;
    };

    GoogleFonts(std::shared_ptr<UrlSession> session, std::string baseURL = std::string(defaultBaseURL),
                std::string fileHost = std::string(defaultFileHost), UploadOptions options = {});

    // The package of the typed family. Throws QuarloError::config, QuarloError::download, the
    // package builder's errors and the HTTP client's.
    Async<FontPackage> fontPackage(std::string family) const;

    // "100,100i,200,200i,…,900,900i".
    static const std::string& requestedWeights();
    // The address of the family's stylesheet. Throws QuarloError::config.
    std::string familyCSSAddress(std::string_view name) const;
    // Every rule in document order. Throws QuarloError::config for a rule it cannot read.
    static std::vector<DeclaredFace> declaredFaces(std::string_view css, std::string_view fileHost);
    // CSS weight matching of one target among the available weights.
    static std::optional<std::int64_t> nearestWeight(std::int64_t target, const std::set<std::int64_t>& weights);
    static std::vector<SelectedFace> selectFaces(const std::vector<DeclaredFace>& declared);

private:
    Async<std::string> readFamilyCSS(std::string name) const;
    Async<std::map<std::string, FontFile>> downloadFiles(std::vector<std::string> urls) const;

    std::shared_ptr<UrlSession> session_;
    std::string baseURL_;
    std::string fileHost_;
    UploadOptions options_;
};

} // namespace QuarloCore
