#include "site/site_settings.h"

#include "foundation/bucket.h"
#include "foundation/decoding_error.h"
#include "foundation/json_value.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "foundation/record_json.h"
#include "foundation/site_folder.h"
#include "platform/crypto.h"
#include "platform/unicode.h"
#include "site/site_pages_changes.h"

#include <algorithm>
#include <exception>
#include <initializer_list>

namespace QuarloCore {

namespace {

// The case whose text is `text`, among `cases`.
template <class E>
std::optional<E> parseCase(std::string_view text, std::initializer_list<E> cases) {
    for (E value : cases)
        if (toString(value) == text) return value;
    return std::nullopt;
}

bool lenientBool(const json::object& object, std::string_view key, bool fallback) {
    const auto* value = RecordJson::member(object, key);
    return value && value->is_bool() ? value->get_bool() : fallback;
}

JSONValue anyValue(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    return value ? JSONValue::fromJson(*value) : JSONValue();
}

json::array originsJson(const std::vector<WebOrigin>& origins) {
    json::array array;
    for (const auto& origin : origins) array.push_back(origin.toJson());
    return array;
}

// Each element that reads as a stylesheet, in order; anything but an array gives none.
std::vector<SiteStylesheet> lenientStylesheets(const json::object& object) {
    std::vector<SiteStylesheet> stylesheets;
    const JSONValue value = anyValue(object, "stylesheets");
    const auto* array = value.as<JSONValue::Array>();
    if (!array) return stylesheets;
    for (const JSONValue& element : *array) {
        try {
            stylesheets.push_back(SiteStylesheet::fromJson(toJson(element)));
        } catch (const std::exception&) {
            // An unreadable stylesheet is left out.
        }
    }
    return stylesheets;
}

SiteFonts lenientFonts(const json::object& object) {
    const auto* value = RecordJson::member(object, "fonts");
    if (!value) return SiteFonts::empty();
    try {
        return SiteFonts::fromJson(*value);
    } catch (const std::exception&) {
        return SiteFonts::empty();
    }
}

// The version rule: 1 reads on, anything else is refused.
void checkVersion(const json::object& object) {
    const auto version = RecordJson::integer(RecordJson::required(object, "version"), "version");
    if (version == SiteSettings::version) return;
    const std::string stated = SiteFolder::siteSettings() + " has version " + std::to_string(version);
    if (version < SiteSettings::version) throw QuarloError::metadata(stated + ", which is not valid.");
    throw QuarloError::metadata(stated + ", from a newer version of Quarlo. This app reads version " +
                                std::to_string(SiteSettings::version) + ". Update the app.");
}

std::string requiredString(const json::object& object, std::string_view key) {
    return std::string(RecordJson::string(RecordJson::required(object, key), key));
}

} // namespace

// ---- Choices.

std::string_view toString(SiteTemplate value) {
    switch (value) {
    case SiteTemplate::auto_: return "auto";
    case SiteTemplate::light: return "light";
    case SiteTemplate::dark: return "dark";
    case SiteTemplate::custom: return "custom";
    }
    return "auto";
}

std::optional<SiteTemplate> parseSiteTemplate(std::string_view text) {
    return parseCase(text, {SiteTemplate::auto_, SiteTemplate::light, SiteTemplate::dark, SiteTemplate::custom});
}

std::string_view toString(HomePageSettings::Sort value) {
    switch (value) {
    case HomePageSettings::Sort::newest: return "newest";
    case HomePageSettings::Sort::oldest: return "oldest";
    case HomePageSettings::Sort::title: return "title";
    }
    return "newest";
}

std::string_view toString(HomePageSettings::PosterSize value) {
    switch (value) {
    case HomePageSettings::PosterSize::small: return "small";
    case HomePageSettings::PosterSize::medium: return "medium";
    case HomePageSettings::PosterSize::large: return "large";
    }
    return "medium";
}

std::string_view toString(EmbedSettings::Sites value) {
    switch (value) {
    case EmbedSettings::Sites::any: return "any";
    case EmbedSettings::Sites::listed: return "listed";
    case EmbedSettings::Sites::noSite: return "none";
    }
    return "none";
}

// ---- Home page.

json::value HomePageSettings::toJson() const {
    return json::object{{"public", isPublic},
                        {"title", title},
                        {"search", showsSearch},
                        {"sort", toString(sort)},
                        {"poster_size", toString(posterSize)}};
}

HomePageSettings HomePageSettings::fromJson(const json::value& value) {
    HomePageSettings settings;
    const auto* object = value.if_object();
    if (!object) return settings;
    settings.isPublic = lenientBool(*object, "public", settings.isPublic);
    if (auto text = RecordJson::stringIfString(*object, "title")) settings.title = std::string(*text);
    settings.showsSearch = lenientBool(*object, "search", settings.showsSearch);
    if (auto text = RecordJson::stringIfString(*object, "sort"))
        settings.sort = parseCase(*text, {Sort::newest, Sort::oldest, Sort::title}).value_or(settings.sort);
    if (auto text = RecordJson::stringIfString(*object, "poster_size"))
        settings.posterSize =
            parseCase(*text, {PosterSize::small, PosterSize::medium, PosterSize::large}).value_or(settings.posterSize);
    return settings;
}

// ---- Embedding.

const EmbedSettings& EmbedSettings::allowAll() {
    static const EmbedSettings settings(Sites::any, {});
    return settings;
}

const EmbedSettings& EmbedSettings::allowNone() {
    static const EmbedSettings settings(Sites::noSite, {});
    return settings;
}

json::value EmbedSettings::toJson() const {
    return json::object{{"sites", toString(sites)}, {"origins", originsJson(origins)}};
}

EmbedSettings EmbedSettings::fromJson(const json::value& value) {
    const auto* object = value.if_object();
    if (!object) return allowNone();
    const auto text = RecordJson::stringIfString(*object, "sites");
    const auto parsed = text ? parseCase(*text, {Sites::any, Sites::listed, Sites::noSite}) : std::nullopt;
    if (!parsed) return allowNone();
    return EmbedSettings(*parsed, WebOrigin::decodeList(anyValue(*object, "origins")));
}

// ---- Worker.

json::value DeployedWorker::toJson() const {
    return json::object{{"name", name}, {"version", QuarloCore::toJson(version)}};
}

DeployedWorker DeployedWorker::fromJson(const json::value& value) {
    const auto& object = RecordJson::object(value, "the worker");
    std::string name = requiredString(object, "name");
    return DeployedWorker(std::move(name), SemanticVersion::fromJson(RecordJson::required(object, "version")));
}

json::value AdoptedParts::toJson() const {
    json::object object;
    if (mediaCustomDomain) object["media_custom_domain"] = *mediaCustomDomain;
    if (sessionsNamespaceID) object["sessions_namespace_id"] = *sessionsNamespaceID;
    return object;
}

AdoptedParts AdoptedParts::fromJson(const json::value& value) {
    AdoptedParts parts;
    const auto* object = value.if_object();
    if (!object) return parts;
    if (auto text = RecordJson::stringIfString(*object, "media_custom_domain"))
        parts.mediaCustomDomain = std::string(*text);
    if (auto text = RecordJson::stringIfString(*object, "sessions_namespace_id"))
        parts.sessionsNamespaceID = std::string(*text);
    return parts;
}

// ---- Settings.

SiteSettings::SiteSettings(std::string path, std::string pagePath, Hostname mediaHost, Hostname pageHost,
                           SiteTemplate template_, EmbedSettings embeds, std::vector<WebOrigin> mediaOrigins,
                           HomePageSettings homePage, DeployedWorker worker, std::optional<std::string> mediaZoneID,
                           SiteFonts fonts, std::vector<SiteStylesheet> stylesheets, AudioLoudness audioLoudness)
    : path(std::move(path)), pagePath(std::move(pagePath)), mediaHost(std::move(mediaHost)),
      pageHost(std::move(pageHost)), template_(template_), embeds(std::move(embeds)),
      mediaOrigins(std::move(mediaOrigins)), homePage(std::move(homePage)), worker(std::move(worker)),
      mediaZoneID(std::move(mediaZoneID)), fonts(std::move(fonts)), stylesheets(std::move(stylesheets)),
      audioLoudness(audioLoudness) {}

SitePages SiteSettings::pages() const { return SitePages(pagePath, homePage, embeds, mediaOrigins, audioLoudness); }

void SiteSettings::setPages(SitePages pages) {
    pagePath = std::move(pages.pagePath);
    homePage = std::move(pages.homePage);
    embeds = std::move(pages.embeds);
    mediaOrigins = std::move(pages.mediaOrigins);
    audioLoudness = pages.audioLoudness;
}

std::vector<std::string> SiteSettings::fontFamilies() const {
    std::vector<std::string> families;
    auto add = [&](const std::string& family) {
        const bool seen = std::any_of(families.begin(), families.end(),
                                      [&](const std::string& other) { return canonicallyEqual(other, family); });
        if (!seen) families.push_back(family);
    };
    if (fonts.hosted) add(fonts.hosted->family());
    for (const auto& stylesheet : stylesheets)
        for (const auto& family : stylesheet.families()) add(family);
    return families;
}

const ObjectHeaders& SiteSettings::objectHeaders() { return ObjectHeaders::noCacheJSON(); }

std::string SiteSettings::normalizedFolderPath(std::string_view text) {
    std::string_view rest = trimBlanks(text);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return {};

    auto isPathCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    };
    auto isValidPart = [&](std::string_view part) {
        return !part.empty() && part != "." && part != ".." && std::all_of(part.begin(), part.end(), isPathCharacter);
    };
    bool valid = rest.front() != '_';
    for (std::size_t start = 0; valid;) {
        const std::size_t slash = rest.find('/', start);
        valid =
            isValidPart(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!valid)
        throw QuarloError::config(
            "\u201C" + std::string(text) +
            "\u201D is not a valid folder path: use letters, digits, \u201C.\u201D, \u201C_\u201D "
            "and \u201C-\u201D between the \u201C/\u201D, and do not start it with \u201C_\u201D");
    return std::string(rest);
}

json::value SiteSettings::toJson() const {
    json::object object{
        {"version", version},
        {"path", path},
        {"page_path", pagePath},
        {"media_host", mediaHost.toJson()},
        {"page_host", pageHost.toJson()},
        {"template", toString(template_)},
        {"embeds", embeds.toJson()},
        {"media_origins", originsJson(mediaOrigins)},
        {"home_page", homePage.toJson()},
        {"worker", worker.toJson()},
        {"audio_loudness", QuarloCore::toJson(audioLoudness)},
    };
    if (mediaZoneID) object["media_zone_id"] = *mediaZoneID;
    if (!(fonts == SiteFonts::empty())) object["fonts"] = fonts.toJson();
    if (!stylesheets.empty()) {
        json::array array;
        for (const auto& stylesheet : stylesheets) array.push_back(stylesheet.toJson());
        object["stylesheets"] = std::move(array);
    }
    if (!adopted.isEmpty()) object["adopted"] = adopted.toJson();
    return object;
}

SiteSettings SiteSettings::fromJson(const json::value& value) {
    // Keys are read in a fixed order, so that of several bad values the earliest is reported.
    const auto& object = RecordJson::object(value, "the site settings");
    checkVersion(object);
    auto stylesheets = lenientStylesheets(object);
    auto path = RecordJson::optionalString(object, "path").value_or("");
    auto pagePath = RecordJson::optionalString(object, "page_path").value_or("");
    auto mediaHost = Hostname::fromJson(RecordJson::required(object, "media_host"));
    auto pageHost = Hostname::fromJson(RecordJson::required(object, "page_host"));
    const std::string templateText = requiredString(object, "template");
    const auto template_ = parseSiteTemplate(templateText);
    if (!template_) throw DecodingError::dataCorrupted("\u201C" + templateText + "\u201D is not a site template");
    const auto* embedsValue = RecordJson::member(object, "embeds");
    auto embeds = embedsValue ? EmbedSettings::fromJson(*embedsValue) : EmbedSettings::allowNone();
    auto mediaOrigins = WebOrigin::decodeList(anyValue(object, "media_origins"));
    const auto* homePageValue = RecordJson::member(object, "home_page");
    auto homePage = homePageValue ? HomePageSettings::fromJson(*homePageValue) : HomePageSettings();
    auto worker = DeployedWorker::fromJson(RecordJson::required(object, "worker"));
    std::optional<std::string> mediaZoneID;
    if (auto text = RecordJson::stringIfString(object, "media_zone_id")) mediaZoneID = std::string(*text);
    auto fonts = lenientFonts(object);
    const auto loudnessText = RecordJson::stringIfString(object, "audio_loudness");
    const auto audioLoudness =
        (loudnessText ? parseAudioLoudness(*loudnessText) : std::nullopt).value_or(AudioLoudness::broadcast);

    SiteSettings settings(std::move(path), std::move(pagePath), std::move(mediaHost), std::move(pageHost), *template_,
                          std::move(embeds), std::move(mediaOrigins), std::move(homePage), std::move(worker),
                          std::move(mediaZoneID), std::move(fonts), std::move(stylesheets), audioLoudness);
    if (const auto* adopted = RecordJson::member(object, "adopted"))
        settings.adopted = AdoptedParts::fromJson(*adopted);
    return settings;
}

SiteSettings SiteSettings::decode(std::span<const std::uint8_t> data) {
    return fromJson(RecordJson::parse(asText(data)));
}

Bytes SiteSettings::jsonData() const {
    const std::string text = writeJson(toJson(), JsonStyle::pretty);
    return Bytes(text.begin(), text.end());
}

// ---- The file in the bucket.

Async<std::optional<SiteSettings>> SiteSettings::read(std::shared_ptr<Bucket> bucket) {
    co_await checkCancellation();
    const auto data = co_await bucket->getObject(SiteFolder::siteSettings());
    if (!data) co_return std::nullopt;
    co_return decode(*data);
}

Async<void> SiteSettings::write(std::shared_ptr<Bucket> bucket) const {
    co_await checkCancellation();
    RequestBody body(jsonData());
    co_await bucket->putObject(SiteFolder::siteSettings(), std::move(body), objectHeaders());
}

QuarloError SiteSettings::conflictError() {
    return QuarloError::metadata("Other computers changed the site\u2019s settings each time Quarlo saved them, so the "
                                 "changes were not saved. Try again.");
}

Async<SiteSettings> SiteSettings::rewrite(std::shared_ptr<Bucket> bucket, RetryPolicy policy, Change change) {
    co_return co_await rewrite(std::move(bucket), policy, std::move(change), std::nullopt);
}

Async<SiteSettings> SiteSettings::rewrite(std::shared_ptr<Bucket> bucket, RetryPolicy policy, Change change,
                                          std::optional<SiteSettings> first) {
    co_await checkCancellation();
    std::optional<SiteSettings> result;
    const ObjectRewrite rewrite{bucket, SiteFolder::siteSettings(), objectHeaders(), policy,
                                std::string(writeIDsMember)};
    std::optional<TaggedObject> readBack;
    std::exception_ptr failure;
    try {
        co_await rewrite.run(
            [&](const std::optional<TaggedObject>& stored) -> std::optional<Bytes> {
                if (!stored && first) {
                    result = first;
                    return result->jsonData();
                }
                if (!stored)
                    throw QuarloError::config("The bucket has no " + SiteFolder::siteSettings() +
                                              ". Set up the site first.");
                result = decode(stored->data);
                std::optional<SiteSettings> changed = change(*result);
                if (!changed) return std::nullopt;
                result = std::move(changed);
                return result->jsonData();
            },
            readBack);
        // A write found landed when the file was read back may since have had another
        // computer's change made over it: the file as read back is how the settings stand.
        if (readBack) result = decode(readBack->data);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ObjectRewrite::isExhausted(failure, rewrite.key)) throw conflictError();
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

Async<SiteSettings> SiteSettings::savePages(SitePages read, SitePages edited, std::shared_ptr<Bucket> bucket) {
    co_await checkCancellation();
    edited.pagePath = normalizedFolderPath(edited.pagePath);
    edited.homePage.title = std::string(trimWhitespaceAndNewlines(edited.homePage.title));
    try {
        read.pagePath = normalizedFolderPath(read.pagePath);
    } catch (const QuarloError&) {
        // A path that was never valid differs from every valid edit of it.
    }
    read.homePage.title = std::string(trimWhitespaceAndNewlines(read.homePage.title));
    co_return co_await rewrite(std::move(bucket), RetryPolicy{0, {}},
                               [&](const SiteSettings& stored) -> std::optional<SiteSettings> {
                                   SitePages pages = withPageChanges(stored.pages(), read, edited);
                                   if (stored.pages() == pages) return std::nullopt;
                                   SiteSettings settings = stored;
                                   settings.setPages(std::move(pages));
                                   return settings;
                               });
}

} // namespace QuarloCore
