#include "site/google_fonts.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/crypto.h"
#include "platform/unicode.h"
#include "site/browser_fetch.h"
#include "site/font_upload.h"
#include "site/percent_encoding.h"
#include "site/quoted_text.h"
#include "site/text_pattern.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <mutex>

namespace QuarloCore {

namespace {

QuarloError unreadableRule() { return QuarloError::config("Google Fonts sent a font rule that Quarlo cannot read."); }

// The downloaded files by address, filled by several downloads at once.
class FontFileStore {
public:
    void add(std::string url, FontFile file) {
        std::lock_guard lock(mutex_);
        files_.insert_or_assign(std::move(url), std::move(file));
    }
    std::map<std::string, FontFile> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, FontFile> files_;
};

} // namespace

GoogleFonts::GoogleFonts(std::shared_ptr<UrlSession> session, std::string baseURL, std::string fileHost,
                         UploadOptions options)
    : session_(std::move(session)), baseURL_(std::move(baseURL)), fileHost_(std::move(fileHost)), options_(options) {}

const std::string& GoogleFonts::requestedWeights() {
    static const std::string weights = [] {
        std::string text;
        for (int weight = 100; weight <= 900; weight += 100) {
            if (!text.empty()) text += ",";
            text += std::to_string(weight) + "," + std::to_string(weight) + "i";
        }
        return text;
    }();
    return weights;
}

std::string GoogleFonts::familyCSSAddress(std::string_view name) const {
    const auto parsed = boost::urls::parse_uri(baseURL_);
    if (!parsed)
        throw QuarloError::config(quotedText(baseURL_ + (baseURL_.ends_with("/") ? "" : "/") + "css") +
                                  " is not a valid URL");
    std::string address(parsed->scheme());
    address += ":";
    if (parsed->has_authority()) address += "//" + std::string(parsed->encoded_authority());
    std::string path(parsed->encoded_path());
    if (path.empty() || path.back() != '/') path += "/";
    address += path + "css";
    address += "?family=" + percentEncoded(std::string(name) + ":" + requestedWeights(), ":,") + "&display=swap";
    if (!boost::urls::parse_uri(address)) throw QuarloError::config(quotedText(name) + " is not a valid font name.");
    return address;
}

GoogleFonts::DeclaredFace GoogleFonts::DeclaredFace::fromRule(std::string_view rule, std::string_view fileHost) {
    static constexpr std::string_view blanks = " \t\r\n\f\v";
    std::map<std::string, std::string> descriptors;
    for (std::size_t start = 0; start <= rule.size();) {
        const std::size_t end = std::min(rule.find(';', start), rule.size());
        const std::string_view piece = rule.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = piece.find(':');
        if (piece.empty() || colon == std::string_view::npos) continue;
        descriptors.insert_or_assign(std::string(trimmedEnds(piece.substr(0, colon), blanks)),
                                     std::string(trimmedEnds(piece.substr(colon + 1), blanks)));
    }
    auto value = [&](const std::string& name) -> const std::string* {
        const auto found = descriptors.find(name);
        return found == descriptors.end() ? nullptr : &found->second;
    };
    DeclaredFace face;
    const auto* family = value("font-family");
    const auto* weight = value("font-weight");
    const auto* source = value("src");
    if (!family || !weight || !source) throw unreadableRule();
    face.family = std::string(trimmedEnds(*family, "'\""));
    const auto number = decimalInteger(*weight);
    if (!number) throw unreadableRule();
    face.weight = *number;
    static const TextPattern urlPattern(R"(url\(([^)\s]+)\))");
    const auto found = urlPattern.matches(*source);
    if (found.empty() || !found.front()[1]) throw unreadableRule();
    face.url = *found.front()[1];
    const auto address = boost::urls::parse_uri(face.url);
    if (!address || address->scheme() != "https" || !address->has_authority() || address->encoded_host() != fileHost)
        throw unreadableRule();
    const auto* style = value("font-style");
    face.isItalic = style && *style == "italic";
    if (const auto* range = value("unicode-range")) face.unicodeRange = *range;
    return face;
}

std::vector<GoogleFonts::DeclaredFace> GoogleFonts::declaredFaces(std::string_view css, std::string_view fileHost) {
    static const TextPattern rulePattern(R"(@font-face\s*\{([^}]*)\})");
    std::vector<DeclaredFace> faces;
    for (const auto& match : rulePattern.matches(css))
        faces.push_back(DeclaredFace::fromRule(match[1].value_or(""), fileHost));
    return faces;
}

std::optional<std::int64_t> GoogleFonts::nearestWeight(std::int64_t target, const std::set<std::int64_t>& weights) {
    const auto heavier = weights.lower_bound(target);
    const std::optional<std::int64_t> smallestHeavier =
        heavier == weights.end() ? std::nullopt : std::optional<std::int64_t>(*heavier);
    const std::optional<std::int64_t> largestLighter =
        heavier == weights.begin() ? std::nullopt : std::optional<std::int64_t>(*std::prev(heavier));
    if (target <= 500) {
        if (smallestHeavier && *smallestHeavier <= 500) return smallestHeavier;
        if (largestLighter) return largestLighter;
        return smallestHeavier;
    }
    return smallestHeavier ? smallestHeavier : largestLighter;
}

std::vector<GoogleFonts::SelectedFace> GoogleFonts::selectFaces(const std::vector<DeclaredFace>& declared) {
    std::vector<SelectedFace> selected;
    for (const bool italic : {false, true}) {
        std::set<std::int64_t> weights;
        for (const auto& face : declared)
            if (face.isItalic == italic) weights.insert(face.weight);
        std::set<std::int64_t> chosen;
        for (const std::int64_t target : {400, 500, 600})
            if (const auto weight = nearestWeight(target, weights)) chosen.insert(*weight);
        for (const auto& face : declared) {
            if (face.isItalic != italic || !chosen.contains(face.weight)) continue;
            const auto same = std::find_if(selected.begin(), selected.end(), [&](const SelectedFace& other) {
                return other.url == face.url && other.isItalic == face.isItalic &&
                       other.unicodeRange == face.unicodeRange;
            });
            if (same != selected.end()) {
                same->weight.lower = std::min(same->weight.lower, face.weight);
                same->weight.upper = std::max(same->weight.upper, face.weight);
            } else {
                selected.push_back(
                    SelectedFace{{face.weight, face.weight}, face.isItalic, face.url, face.unicodeRange});
            }
        }
    }
    return selected;
}

Async<std::string> GoogleFonts::readFamilyCSS(std::string name) const {
    const std::string address = familyCSSAddress(name);
    std::optional<UrlResponse> answer;
    try {
        answer = co_await browserGet(session_, address, RetryPolicy{options_.maxRetries, options_.retryDelay});
    } catch (const QuarloError& error) {
        const auto* download = error.as<QuarloError::Download>();
        if (!download || download->status != 400) throw;
        throw QuarloError::config("Google Fonts has no family with the name " + quotedText(name) +
                                  ". Check the spelling and the capitals on " + std::string(webSite) + ".");
    }
    co_return decodeUTF8Lossy(answer->body);
}

Async<std::map<std::string, FontFile>> GoogleFonts::downloadFiles(std::vector<std::string> urls) const {
    auto store = std::make_shared<FontFileStore>();
    const RetryPolicy policy{options_.maxRetries, options_.retryDelay};
    auto session = session_;
    co_await forEachConcurrently<std::string>(
        std::move(urls), options_.concurrency, [store, session, policy](const std::string& url) -> Async<void> {
            return [](std::shared_ptr<FontFileStore> store, std::shared_ptr<UrlSession> session, RetryPolicy policy,
                      std::string url) -> Async<void> {
                UrlResponse answer = co_await browserGet(session, url, policy);
                if (detectFontFormat(answer.body) != FontFormat::woff2)
                    throw QuarloError::config("Google Fonts did not send a WOFF2 font file.");
                store->add(url, FontFile(std::move(answer.body), FontFormat::woff2));
            }(store, session, policy, url);
        });
    co_return store->files();
}

Async<FontPackage> GoogleFonts::fontPackage(std::string family) const {
    co_await checkCancellation();
    const auto name = HostedFont::cleanFamily(family);
    if (!name) throw QuarloError::config("Enter the name of a family from Google Fonts.");
    const std::string css = co_await readFamilyCSS(*name);
    const auto declared = declaredFaces(css, fileHost_);
    if (declared.empty()) throw QuarloError::config("Google Fonts has no font files for " + quotedText(*name) + ".");
    const auto selected = selectFaces(declared);
    std::vector<std::string> urls;
    for (const auto& face : selected)
        if (std::find(urls.begin(), urls.end(), face.url) == urls.end()) urls.push_back(face.url);
    const auto files = co_await downloadFiles(std::move(urls));
    std::vector<FontFace> faces;
    for (const auto& face : selected)
        faces.push_back(FontFace{files.at(face.url), face.weight, face.isItalic, face.unicodeRange});
    co_return FontPackage::make(declared.front().family, faces);
}

} // namespace QuarloCore
