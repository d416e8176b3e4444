#include "site/page_changes.h"

#include "foundation/bucket.h"
#include "foundation/changed_fields.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "site/font_upload.h"

#include <algorithm>
#include <exception>

namespace QuarloCore {

namespace {

bool sameFont(const std::optional<HostedFont>& a, const std::optional<HostedFont>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Deletes the keys; what fails stays behind unreported.
Async<void> deleteQuietly(std::shared_ptr<Bucket> bucket, std::vector<std::string> keys) {
    try {
        co_await bucket->deleteObjects(std::move(keys));
    } catch (...) {}
}

// Every key of the font's folder, deleted as far as that goes: the settings no longer name it,
// so neither a failure nor a cancellation here undoes the change.
Async<void> removeFolder(std::shared_ptr<Bucket> bucket, HostedFont font) {
    std::vector<std::string> keys;
    try {
        keys = co_await bucket->listKeys(font.folder() + "/");
    } catch (...) {
        co_return;
    }
    if (!keys.empty()) co_await deleteQuietly(bucket, std::move(keys));
}

// The settings file as it stands after a failed save, when it could be read.
struct StoredSettings {
    bool known = false;
    std::optional<SiteSettings> settings; // none when the bucket has no file
};

Async<StoredSettings> settingsAfterFailure(std::shared_ptr<Bucket> bucket) {
    try {
        co_return StoredSettings{true, co_await SiteSettings::read(bucket)};
    } catch (...) {
        co_return StoredSettings{};
    }
}

} // namespace

const FontPackage* SitePageChanges::HostedFontChange::package() const {
    const auto* replace = std::get_if<Replace>(&value);
    return replace ? &replace->package : nullptr;
}

Async<SiteSettings> readExistingSiteSettings(std::shared_ptr<Bucket> bucket) {
    auto settings = co_await SiteSettings::read(bucket);
    if (!settings)
        throw QuarloError::config("The bucket has no " + SiteFolder::siteSettings() + ". Set up the site first.");
    co_return std::move(*settings);
}

Async<void> requireChosenTemplate(std::shared_ptr<Bucket> bucket, const SitePageChanges& changes) {
    if (changes.template_ != SiteTemplate::custom) co_return;
    const auto file = co_await customTemplateFile(bucket);
    if (!file || !file->hasContent())
        throw QuarloError::config("The bucket has no custom template in " + SiteFolder::customTemplate() +
                                  ". Import a template first.");
}

SiteSettings updatedSiteSettings(SiteSettings settings, const SitePageChanges& changes) {
    if (changes.template_) settings.template_ = *changes.template_;
    if (changes.hostedFont) {
        const FontPackage* package = changes.hostedFont->package();
        settings.fonts.hosted = package ? std::optional<HostedFont>(package->font()) : std::nullopt;
    }
    if (changes.fontNames) {
        using Names = SitePageChanges::FontNames;
        const Names stored{settings.fonts.text, settings.fonts.headings, settings.fonts.tooltips};
        const Names names = changes.fontNamesRead
                                ? withChangedMembers(stored, *changes.fontNamesRead, *changes.fontNames, &Names::text,
                                                     &Names::headings, &Names::tooltips)
                                : *changes.fontNames;
        settings.fonts.text = names.text;
        settings.fonts.headings = names.headings;
        settings.fonts.tooltips = names.tooltips;
    }
    if (changes.stylesheets)
        settings.stylesheets =
            changes.stylesheetsRead
                ? withChangedElements(settings.stylesheets, *changes.stylesheetsRead, *changes.stylesheets)
                : *changes.stylesheets;

    // A choice that names no family on offer any more is cleared.
    const auto offered = settings.fontFamilies();
    for (auto* choice : {&settings.fonts.text, &settings.fonts.headings, &settings.fonts.tooltips}) {
        if (!*choice) continue;
        const bool onOffer = std::any_of(offered.begin(), offered.end(),
                                         [&](const std::string& family) { return canonicallyEqual(family, **choice); });
        if (!onOffer) choice->reset();
    }
    return settings;
}

Async<SiteSettings> applyPageChanges(std::shared_ptr<Bucket> bucket, SitePageChanges changes, UploadOptions options) {
    co_await checkCancellation();
    const SiteSettings first = co_await readExistingSiteSettings(bucket);

    const FontPackage* package = changes.hostedFont ? changes.hostedFont->package() : nullptr;
    std::optional<FontPackage> uploaded;
    std::exception_ptr failure;
    std::optional<SiteSettings> written;
    std::optional<HostedFont> previous;
    try {
        if (package && !sameFont(first.fonts.hosted, package->font())) {
            uploaded = *package;
            co_await uploadFontPackage(bucket, *package, options);
        }
        if (changes.templateFile)
            co_await writeCustomTemplate(bucket, changes.templateFile->template_, changes.templateFile->sourceName);
        co_await requireChosenTemplate(bucket, changes);
        // The changes go onto the settings as another computer may have saved them meanwhile.
        written = co_await SiteSettings::rewrite(bucket, options.retryPolicy(),
                                                 [&](const SiteSettings& stored) -> std::optional<SiteSettings> {
                                                     previous = stored.fonts.hosted;
                                                     SiteSettings next = updatedSiteSettings(stored, changes);
                                                     if (next == stored) return std::nullopt;
                                                     return next;
                                                 });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && uploaded) {
        // The settings' write may have landed with its answer lost: the new font goes only once
        // the settings as they stand are known not to name it.
        StoredSettings stored = co_await uncancellable(settingsAfterFailure(bucket));
        if (!stored.known) std::rethrow_exception(failure);
        if (!stored.settings || !sameFont(stored.settings->fonts.hosted, uploaded->font())) {
            co_await uncancellable(deleteQuietly(bucket, uploaded->objectKeys()));
            std::rethrow_exception(failure);
        }
        // The font is in place and named; when the rest of the changes are too, they are saved.
        if (isCancellation(failure) || !(updatedSiteSettings(*stored.settings, changes) == *stored.settings))
            std::rethrow_exception(failure);
        written = std::move(stored.settings);
    } else if (failure) {
        std::rethrow_exception(failure);
    }
    // The old font goes only once the settings no longer name it.
    if (previous && !sameFont(written->fonts.hosted, previous)) co_await removeFolder(bucket, *previous);
    co_return std::move(*written);
}

} // namespace QuarloCore
