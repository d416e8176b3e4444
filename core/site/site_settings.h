// The site settings file "_quarlo/site.json": where the videos lie, the two host names, the
// page Worker and the site-wide page design.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/hostname.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "foundation/semantic_version.h"
#include "media/audio_loudness.h"
#include "platform/coroutine.h"
#include "platform/json.h"
#include "site/site_fonts.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class Bucket;

enum class SiteTemplate { auto_, light, dark, custom };
std::string_view toString(SiteTemplate value);
std::optional<SiteTemplate> parseSiteTemplate(std::string_view text);

struct HomePageSettings {
    enum class Sort { newest, oldest, title };
    enum class PosterSize { small, medium, large };

    bool isPublic = false;
    std::string title;
    bool showsSearch = true;
    Sort sort = Sort::newest;
    PosterSize posterSize = PosterSize::medium;

    HomePageSettings() = default;
    HomePageSettings(bool isPublic, std::string title, bool showsSearch, Sort sort, PosterSize posterSize)
        : isPublic(isPublic), title(std::move(title)), showsSearch(showsSearch), sort(sort), posterSize(posterSize) {}
    bool operator==(const HomePageSettings&) const = default;

    // All five keys: "public", "title", "search", "sort", "poster_size".
    json::value toJson() const;
    // Each key on its own; a missing or wrong value gives that field's default.
    static HomePageSettings fromJson(const json::value& value);
};
std::string_view toString(HomePageSettings::Sort value);
std::string_view toString(HomePageSettings::PosterSize value);

struct EmbedSettings {
    // noSite is written "none".
    enum class Sites { any, listed, noSite };

    Sites sites = Sites::noSite;
    std::vector<WebOrigin> origins;

    EmbedSettings() = default;
    EmbedSettings(Sites sites, std::vector<WebOrigin> origins) : sites(sites), origins(std::move(origins)) {}
    bool operator==(const EmbedSettings&) const = default;

    static const EmbedSettings& allowAll();
    static const EmbedSettings& allowNone();

    json::value toJson() const;
    // allowNone for anything but an object with a known "sites"; "origins" read leniently.
    static EmbedSettings fromJson(const json::value& value);
};
std::string_view toString(EmbedSettings::Sites value);

// The page Worker that setup deployed.
struct DeployedWorker {
    std::string name;
    SemanticVersion version;

    DeployedWorker(std::string name, SemanticVersion version) : name(std::move(name)), version(std::move(version)) {}
    bool operator==(const DeployedWorker&) const = default;

    json::value toJson() const;
    static DeployedWorker fromJson(const json::value& value);
};

// What setup found on the account before it set the site up and took for the site: the user's
// own, which site removal leaves in place.
struct AdoptedParts {
    // A custom domain of the bucket at the media host.
    std::optional<std::string> mediaCustomDomain;
    // The id of a KV namespace of the sessions' title.
    std::optional<std::string> sessionsNamespaceID;

    bool operator==(const AdoptedParts&) const = default;
    bool isEmpty() const { return !mediaCustomDomain && !sessionsNamespaceID; }

    json::value toJson() const;
    // Lenient: a value of another kind is left out.
    static AdoptedParts fromJson(const json::value& value);
};

// The page part of the settings, which the page settings edit and save.
struct SitePages {
    std::string pagePath;
    HomePageSettings homePage;
    EmbedSettings embeds;
    std::vector<WebOrigin> mediaOrigins;
    AudioLoudness audioLoudness = AudioLoudness::broadcast;

    SitePages() = default;
    SitePages(std::string pagePath, HomePageSettings homePage, EmbedSettings embeds,
              std::vector<WebOrigin> mediaOrigins, AudioLoudness audioLoudness)
        : pagePath(std::move(pagePath)), homePage(std::move(homePage)), embeds(std::move(embeds)),
          mediaOrigins(std::move(mediaOrigins)), audioLoudness(audioLoudness) {}
    bool operator==(const SitePages&) const = default;
};

struct SiteSettings {
    static constexpr int version = 1;

    std::string path;
    std::string pagePath;
    Hostname mediaHost;
    Hostname pageHost;
    SiteTemplate template_;
    EmbedSettings embeds;
    std::vector<WebOrigin> mediaOrigins;
    HomePageSettings homePage;
    DeployedWorker worker;
    std::optional<std::string> mediaZoneID;
    SiteFonts fonts;
    std::vector<SiteStylesheet> stylesheets;
    AudioLoudness audioLoudness;
    // Kept as the first setup recorded it; "adopted" in the file, left out while empty.
    AdoptedParts adopted;

    SiteSettings(std::string path, std::string pagePath, Hostname mediaHost, Hostname pageHost, SiteTemplate template_,
                 EmbedSettings embeds, std::vector<WebOrigin> mediaOrigins, HomePageSettings homePage,
                 DeployedWorker worker, std::optional<std::string> mediaZoneID, SiteFonts fonts,
                 std::vector<SiteStylesheet> stylesheets, AudioLoudness audioLoudness);
    bool operator==(const SiteSettings&) const = default;

    SitePages pages() const;
    // Replaces exactly the five page fields.
    void setPages(SitePages pages);

    // The hosted family, then each stylesheet's families in order, each once.
    std::vector<std::string> fontFamilies() const;

    // Content-Type "application/json", Cache-Control "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();
    // The member in which the rewrites of the site's files (this one and the player settings)
    // leave their write ids, as a video's record does: the decoders pass over it, and every
    // rewrite carries the stored ids on (foundation/object_rewrite.h).
    static constexpr const char* writeIDsMember = "write_ids";

    // The folder path rule: trimmed of blanks and "/" at both ends; parts of ASCII letters,
    // digits, ".", "_" and "-", none empty, "." or "..", not starting with "_". Throws
    // QuarloError::config quoting the text as given.
    static std::string normalizedFolderPath(std::string_view text);

    // The file's JSON form; the decoder runs the version rule first (QuarloError::metadata),
    // strict keys throw DecodingError, lenient ones fall back to their defaults.
    json::value toJson() const;
    static SiteSettings fromJson(const json::value& value);
    static SiteSettings decode(std::span<const std::uint8_t> data);
    // Pretty, keys sorted, "/" unescaped.
    Bytes jsonData() const;

    // None when the bucket has no "_quarlo/site.json".
    static Async<std::optional<SiteSettings>> read(std::shared_ptr<Bucket> bucket);
    // Unconditional PUT with a content MD5.
    Async<void> write(std::shared_ptr<Bucket> bucket) const;
    // The settings to write in place of the stored ones; none when they need no write.
    using Change = std::function<std::optional<SiteSettings>(const SiteSettings& stored)>;
    // Reads the file and writes what `change` makes of it on the ETag that was read; a write
    // refused because another computer wrote the file in between reads it again and changes it
    // again (foundation/object_rewrite.h). Returns the settings as they stand afterwards.
    // Throws QuarloError::config when the bucket has no file, conflictError after the last
    // refusal, and the change's own errors unchanged. Requests are retried by `policy`.
    static Async<SiteSettings> rewrite(std::shared_ptr<Bucket> bucket, RetryPolicy policy, Change change);
    // The same, but a bucket without the file gets `first`, written only while the file is
    // still absent: when another computer wrote it first, `change` is made of theirs.
    static Async<SiteSettings> rewrite(std::shared_ptr<Bucket> bucket, RetryPolicy policy, Change change,
                                       std::optional<SiteSettings> first);
    // QuarloError::metadata: the settings could not be saved because other computers kept changing them.
    static QuarloError conflictError();
    // Saves the page part as edited from `read` (the pages as this computer last read them):
    // normalises the page path and trims the home page title of both, then writes the fields
    // that the edit changed onto the file as it stands (withPageChanges), only when that changes
    // the file (rewrite, without retries); returns the settings as they stand in the bucket
    // afterwards.
    static Async<SiteSettings> savePages(SitePages read, SitePages edited, std::shared_ptr<Bucket> bucket);
};

} // namespace QuarloCore
