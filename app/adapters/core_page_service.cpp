#include "adapters/core_page_service.h"

#include "adapters/core_conversions.h"
#include "foundation/quarlo_error.h"
#include "library/library.h"
#include "platform/task_group.h"
#include "setup/worker_bundle.h"
#include "site/font_package.h"
#include "site/page_changes.h"
#include "site/page_template.h"
#include "site/site_settings.h"
#include "site/stylesheet_links.h"

#include <algorithm>

namespace Quarlo {

namespace Core = QuarloCore;

namespace {

PageTemplateChoice choiceOf(Core::SiteTemplate value) {
    switch (value) {
    case Core::SiteTemplate::light: return PageTemplateChoice::light;
    case Core::SiteTemplate::dark: return PageTemplateChoice::dark;
    case Core::SiteTemplate::custom: return PageTemplateChoice::custom;
    case Core::SiteTemplate::auto_: break;
    }
    return PageTemplateChoice::automatic;
}

Core::SiteTemplate templateOf(PageTemplateChoice choice) {
    switch (choice) {
    case PageTemplateChoice::light: return Core::SiteTemplate::light;
    case PageTemplateChoice::dark: return Core::SiteTemplate::dark;
    case PageTemplateChoice::custom: return Core::SiteTemplate::custom;
    case PageTemplateChoice::automatic: break;
    }
    return Core::SiteTemplate::auto_;
}

PageStylesheet stylesheetOf(const Core::SiteStylesheet& sheet) {
    return PageStylesheet{sheet.url(), sheet.families(), sheet.origins()};
}

PageFonts fontsOf(const Core::SiteSettings& site) {
    PageFonts fonts;
    if (site.fonts.hosted) fonts.hostedFamily = site.fonts.hosted->family();
    fonts.text = site.fonts.text;
    fonts.headings = site.fonts.headings;
    fonts.tooltips = site.fonts.tooltips;
    for (const auto& sheet : site.stylesheets) fonts.stylesheets.push_back(stylesheetOf(sheet));
    return fonts;
}

std::optional<CustomTemplateInfo> infoOf(const std::optional<Core::CustomTemplateFile>& file) {
    if (!file) return std::nullopt;
    return CustomTemplateInfo{file->sourceName, file->imported};
}

// Takes the part's colour from the map, or none.
template <class Part>
void setColor(std::optional<std::string>& color, const std::map<Part, std::string>& colors, Part part) {
    const auto found = colors.find(part);
    color = found == colors.end() ? std::nullopt : std::optional<std::string>(found->second);
}

template <class Part>
void readColor(std::map<Part, std::string>& colors, const std::optional<std::string>& color, Part part) {
    if (color) colors[part] = *color;
}

// The newest complete entry: by creation date, the folder name deciding a tie; entries
// without a readable record count as the oldest.
const Core::LibraryVideo* newestComplete(const std::vector<Core::LibraryVideo>& videos) {
    const Core::LibraryVideo* newest = nullptr;
    auto created = [](const Core::LibraryVideo& video) {
        const auto* metadata = video.metadata();
        return metadata ? std::optional(metadata->created) : std::nullopt;
    };
    for (const auto& video : videos) {
        if (!video.isComplete) continue;
        if (!newest || created(video) > created(*newest) ||
            (created(video) == created(*newest) && video.folder > newest->folder))
            newest = &video;
    }
    return newest;
}

std::optional<Core::SitePageChanges::FontNames> coreNames(const std::optional<PageFontNames>& names) {
    if (!names) return std::nullopt;
    return Core::SitePageChanges::FontNames{names->text, names->headings, names->tooltips};
}

// The stylesheets that make valid ones, in order.
std::optional<std::vector<Core::SiteStylesheet>>
coreStylesheets(const std::optional<std::vector<PageStylesheet>>& stylesheets) {
    if (!stylesheets) return std::nullopt;
    std::vector<Core::SiteStylesheet> sheets;
    for (const auto& sheet : *stylesheets)
        if (auto made = Core::SiteStylesheet::make(sheet.url, sheet.origins, sheet.families)) sheets.push_back(*made);
    return sheets;
}

} // namespace

PlayerOptions playerOptions(const Core::PlayerSettings& settings) {
    PlayerOptions options;
    options.autoplay = settings.autoplay;
    options.muted = settings.muted;
    options.loop = settings.loop;
    options.controlPanelElements = settings.ui.controlPanelElements;
    options.overflowMenuButtons = settings.ui.overflowMenuButtons;
    options.bigButtons = settings.ui.bigButtons;
    options.playbackRates = settings.ui.playbackRates;
    options.enableTooltips = settings.ui.enableTooltips;
    if (const auto& seek = settings.ui.seekBarColors) {
        readColor(options.seekBarColors, seek->played, SeekBarPart::played);
        readColor(options.seekBarColors, seek->buffered, SeekBarPart::buffered);
        readColor(options.seekBarColors, seek->base, SeekBarPart::base);
    }
    if (const auto& colors = settings.colors) {
        readColor(options.controlColors, colors->controls, ControlColorPart::controls);
        readColor(options.controlColors, colors->buttonBackground, ControlColorPart::buttonBackground);
        readColor(options.controlColors, colors->fade, ControlColorPart::fade);
        readColor(options.controlColors, colors->menuBackground, ControlColorPart::menuBackground);
        readColor(options.controlColors, colors->menuText, ControlColorPart::menuText);
    }
    return options;
}

Core::PlayerSettings applied(const PlayerOptions& options, Core::PlayerSettings settings) {
    settings.autoplay = options.autoplay;
    settings.muted = options.muted;
    settings.loop = options.loop;
    settings.ui.controlPanelElements = options.controlPanelElements;
    settings.ui.overflowMenuButtons = options.overflowMenuButtons;
    settings.ui.bigButtons = options.bigButtons;
    settings.ui.playbackRates = options.playbackRates;
    settings.ui.enableTooltips = options.enableTooltips;

    Core::SeekBarColors seek = settings.ui.seekBarColors.value_or(Core::SeekBarColors{});
    setColor(seek.base, options.seekBarColors, SeekBarPart::base);
    setColor(seek.buffered, options.seekBarColors, SeekBarPart::buffered);
    setColor(seek.played, options.seekBarColors, SeekBarPart::played);
    settings.ui.seekBarColors = seek.isEmpty() ? std::nullopt : std::optional(seek);

    Core::PlayerColors colors = settings.colors.value_or(Core::PlayerColors{});
    setColor(colors.controls, options.controlColors, ControlColorPart::controls);
    setColor(colors.buttonBackground, options.controlColors, ControlColorPart::buttonBackground);
    setColor(colors.fade, options.controlColors, ControlColorPart::fade);
    setColor(colors.menuBackground, options.controlColors, ControlColorPart::menuBackground);
    setColor(colors.menuText, options.controlColors, ControlColorPart::menuText);
    settings.colors = colors.isEmpty() ? std::nullopt : std::optional(colors);
    return settings;
}

Async<PageSettings> CorePageService::readPageSettings(BucketAccess access) {
    const auto bucket = pipeline_->makeBucket(access);
    std::optional<Core::SiteSettings> site;
    std::optional<Core::CustomTemplateFile> customTemplate;
    Core::PlayerSettings player;
    co_await Core::runAll({
        [&]() -> Async<void> { site = co_await Core::SiteSettings::read(bucket); },
        [&]() -> Async<void> { customTemplate = co_await Core::customTemplateFile(bucket); },
        [&]() -> Async<void> { player = co_await Core::readPlayerSettings(bucket); },
    });
    if (!site) throw PageServiceError(PageServiceError::Kind::noSiteSettings);
    PageSettings settings;
    settings.template_ = choiceOf(site->template_);
    settings.customTemplate = infoOf(customTemplate);
    settings.player = playerOptions(player);
    settings.playerFileHasOtherSettings = applied(settings.player, Core::PlayerSettings::defaults()) != player;
    settings.fonts = fontsOf(*site);
    co_return settings;
}

Async<std::string> CorePageService::exportTemplate(PageTemplateChoice choice, BucketAccess access) {
    if (choice == PageTemplateChoice::custom) {
        const auto stored = co_await Core::readCustomTemplate(pipeline_->makeBucket(access));
        if (!stored) throw PageServiceError(PageServiceError::Kind::noCustomTemplate);
        co_return stored->text();
    }
    if (!workerDirectory) throw PageServiceError(PageServiceError::Kind::noWorkerBundle);
    const Core::WorkerBundle bundle(*workerDirectory);
    co_return Core::builtInTemplate(bundle, templateOf(choice)).text();
}

Async<std::shared_ptr<PreparedFont>> CorePageService::prepareFont(PageFontSource source) {
    std::optional<Core::FontPackage> package;
    if (const auto* google = std::get_if<PageFontSource::GoogleFonts>(&source.value)) {
        const Core::GoogleFonts fonts(pipeline_->makeSession(), pipeline_->endpoints().googleFonts,
                                      pipeline_->endpoints().googleFontFiles);
        package = co_await fonts.fontPackage(google->family);
    } else {
        package = Core::FontPackage::importFiles(std::get<PageFontSource::Files>(source.value).files);
    }
    const std::string family = package->font().family();
    co_return std::make_shared<PreparedFont>(family, std::move(*package));
}

Async<std::vector<PageStylesheet>> CorePageService::readStylesheet(std::string text) {
    const auto addresses = Core::StylesheetLinks::addresses(text);
    const Core::StylesheetReader reader(pipeline_->makeSession(), Core::UploadOptions{});
    std::vector<PageStylesheet> sheets;
    for (const auto& address : addresses) sheets.push_back(stylesheetOf(co_await reader.read(address)));
    co_return sheets;
}

Async<PageSavedSite> CorePageService::savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess access) {
    Core::SitePageChanges core;
    if (changes.template_) core.template_ = templateOf(*changes.template_);
    if (changes.templateFile)
        core.templateFile = Core::SitePageChanges::TemplateFile{
            Core::PageTemplate::fromText(changes.templateFile->html), changes.templateFile->fileName};
    if (changes.hostedFont) {
        if (const auto* replace = std::get_if<PageHostedFontChange::Replace>(&changes.hostedFont->value)) {
            const auto* package =
                replace->font ? std::any_cast<Core::FontPackage>(&replace->font->contents()) : nullptr;
            if (!package) throw PageServiceError(PageServiceError::Kind::unreadableFont);
            core.hostedFont = Core::SitePageChanges::HostedFontChange::replace(*package);
        } else {
            core.hostedFont = Core::SitePageChanges::HostedFontChange::remove();
        }
    }
    core.fontNames = coreNames(changes.fontNames);
    core.fontNamesRead = coreNames(changes.fontNamesRead);
    core.stylesheets = coreStylesheets(changes.stylesheets);
    core.stylesheetsRead = coreStylesheets(changes.stylesheetsRead);
    const auto bucket = pipeline_->makeBucket(access);
    // The font files are read as many at a time as they are uploaded.
    Core::UploadOptions options = uploadOptions(tuning);
    options.readConcurrency = options.concurrency;
    const Core::SiteSettings site = co_await Core::applyPageChanges(bucket, std::move(core), options);
    const auto customTemplate = co_await Core::customTemplateFile(bucket);
    co_return PageSavedSite{choiceOf(site.template_), infoOf(customTemplate), fontsOf(site)};
}

Async<PlayerOptions> CorePageService::savePlayerOptions(PlayerOptions read, PlayerOptions options,
                                                        BucketAccess access) {
    const Core::PlayerSettings stored =
        co_await Core::changePlayerSettings(pipeline_->makeBucket(access), [&](Core::PlayerSettings stored) {
            return applied(PlayerOptions::withChanges(playerOptions(stored), read, options), std::move(stored));
        });
    co_return playerOptions(stored);
}

Async<void> CorePageService::resetPlayerFile(BucketAccess access) {
    co_await Core::writePlayerSettings(pipeline_->makeBucket(access), Core::PlayerSettings::defaults());
}

Async<std::optional<boost::urls::url>> CorePageService::latestPage(BucketAccess access) {
    const Core::Library library(pipeline_->destination(access), Core::UploadOptions{}, libraryCache);
    const auto videos = co_await library.read(nullptr);
    const auto* newest = newestComplete(videos);
    if (!newest) co_return std::nullopt;
    co_return VideoLinks::make(access.site, newest->prefix, newest->hlsKey(), newest->dashKey()).page;
}

} // namespace Quarlo
