// A new page design carried into the bucket in a fixed order: the new hosted font, the custom
// template, the settings file, then the removal of the font the site no longer hosts.
#pragma once

#include "foundation/uploader.h"
#include "platform/async.h"
#include "site/font_package.h"
#include "site/page_template.h"
#include "site/site_settings.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QuarloCore {

class Bucket;

// An absent field leaves that part of the stored state alone.
struct SitePageChanges {
    struct TemplateFile {
        PageTemplate template_;
        std::optional<std::string> sourceName;
        bool operator==(const TemplateFile&) const = default;
    };

    // Host this package, or no font.
    struct HostedFontChange {
        struct Replace {
            FontPackage package;
            bool operator==(const Replace&) const = default;
        };
        struct Remove {
            bool operator==(const Remove&) const = default;
        };
        std::variant<Replace, Remove> value;
        bool operator==(const HostedFontChange&) const = default;

        static HostedFontChange replace(FontPackage package) { return {Replace{std::move(package)}}; }
        static HostedFontChange remove() { return {Remove{}}; }
        const FontPackage* package() const;
    };

    // All three set together; none means the pages' default font for that use.
    struct FontNames {
        std::optional<std::string> text;
        std::optional<std::string> headings;
        std::optional<std::string> tooltips;
        bool operator==(const FontNames&) const = default;
    };

    std::optional<SiteTemplate> template_;
    std::optional<TemplateFile> templateFile;
    std::optional<HostedFontChange> hostedFont;
    std::optional<FontNames> fontNames;
    std::optional<std::vector<SiteStylesheet>> stylesheets;
    // The names and the stylesheets as the edit read them, beside each change of them: then
    // only the names, and the stylesheets, that the edit changed from these go onto the stored
    // ones, so that another computer's change of the others stays. Without them the change
    // replaces all three names, or the whole list.
    std::optional<FontNames> fontNamesRead;
    std::optional<std::vector<SiteStylesheet>> stylesheetsRead;
};

// Applies the changes; returns the settings written, or those read when nothing needed writing.
// Of the options only concurrency, maxRetries and retryDelay are used, by the font upload and
// the settings' read and write.
Async<SiteSettings> applyPageChanges(std::shared_ptr<Bucket> bucket, SitePageChanges changes, UploadOptions options);
// SiteSettings::read, with a missing file as QuarloError::config.
Async<SiteSettings> readExistingSiteSettings(std::shared_ptr<Bucket> bucket);
// Throws QuarloError::config when the change chooses the custom template and the bucket has
// none with content (one HEAD request then, none otherwise).
Async<void> requireChosenTemplate(std::shared_ptr<Bucket> bucket, const SitePageChanges& changes);
// The settings with the changes applied, not written.
SiteSettings updatedSiteSettings(SiteSettings settings, const SitePageChanges& changes);

} // namespace QuarloCore
