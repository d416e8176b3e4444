#include "simulation/fake_page_service.h"

#include "foundation/changed_fields.h"
#include "platform/unicode.h"
#include "simulation/simulated_text.h"
#include "site/stylesheet_links.h"

namespace Quarlo {

namespace {

const char* descriptionKey(FakePageService::SimulatedError::Case value) {
    using Case = FakePageService::SimulatedError::Case;
    switch (value) {
    case Case::writeFailed: return "The storage is busy. Try again later. This failure is simulated.";
    case Case::noCustomTemplate: return "The site has no custom template. Import a template first.";
    case Case::incompleteTemplate: return "The template does not contain each required placeholder.";
    case Case::invalidStylesheet: return "Paste the <link> element of a stylesheet, or its address.";
    case Case::fontFailed: return "The font could not be read. This failure is simulated.";
    }
    return "";
}

using Error = FakePageService::SimulatedError;

} // namespace

FakePageService::SimulatedError::SimulatedError(Case value)
    : SimulatedFailure(value, simulatedText(descriptionKey(value))) {}

const std::vector<std::string>& FakePageService::stylesheetFamilies() {
    static const std::vector<std::string> families{"ff-meta-serif-web-pro", "soleil"};
    return families;
}

std::string FakePageService::builtInTemplate(PageTemplateChoice choice) {
    return "<!-- The " + title(choice) +
           " template of Quarlo. -->\n<!doctype html>\n<html lang=\"en\">\n  <head><title>{{title}}</title>{{head}}</head>\n"
           "  <body><main>{{player}}<h1>{{title}}</h1></main></body>\n</html>\n";
}

FakePageService::FakePageService(Configuration configuration) : FakePageService(std::move(configuration), State{}) {}

FakePageService::FakePageService(Configuration configuration, State state, SimulatedSleep sleep)
    : configuration_(configuration), sleep_(std::move(sleep)), state_(std::move(state)) {}

FakePageService::State FakePageService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Async<PageSettings> FakePageService::readPageSettings(BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    co_return state_.settings;
}

Async<std::string> FakePageService::exportTemplate(PageTemplateChoice choice, BucketAccess) {
    co_await sleep_(configuration_.latency);
    if (choice != PageTemplateChoice::custom) co_return builtInTemplate(choice);
    std::lock_guard lock(mutex_);
    if (!state_.customHTML) throw Error(Error::Case::noCustomTemplate);
    co_return *state_.customHTML;
}

Async<std::shared_ptr<PreparedFont>> FakePageService::prepareFont(PageFontSource source) {
    co_await sleep_(configuration_.latency);
    {
        std::lock_guard lock(mutex_);
        if (state_.failsFontReads) throw Error(Error::Case::fontFailed);
    }
    std::string family;
    if (const auto* google = std::get_if<PageFontSource::GoogleFonts>(&source.value))
        family = std::string(QuarloCore::trimBlanks(google->family));
    else if (const auto& files = std::get<PageFontSource::Files>(source.value).files; !files.empty())
        family = files.front().stem().string();
    co_return std::make_shared<PreparedFont>(std::move(family), std::any(std::move(source)));
}

Async<std::vector<PageStylesheet>> FakePageService::readStylesheet(std::string text) {
    co_await sleep_(configuration_.latency);
    // The addresses of pasted link elements, else the words of the text.
    std::vector<std::string> pieces = QuarloCore::StylesheetLinks::linkAddresses(text);
    if (pieces.empty()) {
        pieces.emplace_back();
        for (const char32_t scalar : QuarloCore::unicodeScalars(text)) {
            if (QuarloCore::isUnicodeWhiteSpace(scalar)) {
                if (!pieces.back().empty()) pieces.emplace_back();
            } else {
                pieces.back() += QuarloCore::utf8FromScalars(std::u32string(1, scalar));
            }
        }
        if (pieces.back().empty()) pieces.pop_back();
    }
    if (pieces.empty()) throw Error(Error::Case::invalidStylesheet);
    std::vector<PageStylesheet> stylesheets;
    for (auto& piece : pieces) {
        if (!piece.starts_with("https://")) throw Error(Error::Case::invalidStylesheet);
        stylesheets.push_back(PageStylesheet{std::move(piece), stylesheetFamilies(), {}});
    }
    co_return stylesheets;
}

Async<PageSavedSite> FakePageService::savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (state_.failsWrites) throw Error(Error::Case::writeFailed);
    state_.saveUploadTuning = tuning;
    // The checks come first, so that a refused save changes no page setting.
    if (changes.templateFile && !changes.templateFile->missingPlaceholders.empty())
        throw Error(Error::Case::incompleteTemplate);
    if (changes.template_ == PageTemplateChoice::custom && !changes.templateFile && !state_.settings.customTemplate)
        throw Error(Error::Case::noCustomTemplate);
    PageSettings& settings = state_.settings;
    if (changes.templateFile) {
        settings.customTemplate = CustomTemplateInfo{changes.templateFile->fileName, std::chrono::system_clock::now()};
        state_.customHTML = changes.templateFile->html;
    }
    if (changes.template_) settings.template_ = *changes.template_;
    if (changes.hostedFont) {
        if (const auto* replace = std::get_if<PageHostedFontChange::Replace>(&changes.hostedFont->value))
            settings.fonts.hostedFamily = replace->font ? std::optional(replace->font->family()) : std::nullopt;
        else
            settings.fonts.hostedFamily.reset();
    }
    if (changes.fontNames) {
        const PageFontNames stored{settings.fonts.text, settings.fonts.headings, settings.fonts.tooltips};
        const PageFontNames names =
            QuarloCore::withChangedMembers(stored, changes.fontNamesRead.value_or(stored), *changes.fontNames,
                                           &PageFontNames::text, &PageFontNames::headings, &PageFontNames::tooltips);
        settings.fonts.text = names.text;
        settings.fonts.headings = names.headings;
        settings.fonts.tooltips = names.tooltips;
    }
    if (changes.stylesheets)
        settings.fonts.stylesheets =
            changes.stylesheetsRead ? QuarloCore::withChangedElements(settings.fonts.stylesheets,
                                                                      *changes.stylesheetsRead, *changes.stylesheets)
                                    : *changes.stylesheets;
    settings.fonts.dropUnavailableFamilies();
    ++state_.writes;
    co_return PageSavedSite{settings.template_, settings.customTemplate, settings.fonts};
}

Async<PlayerOptions> FakePageService::savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (state_.failsWrites || state_.failsPlayerWrites) throw Error(Error::Case::writeFailed);
    state_.settings.player = PlayerOptions::withChanges(state_.settings.player, read, options);
    ++state_.writes;
    co_return state_.settings.player;
}

Async<void> FakePageService::resetPlayerFile(BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    if (state_.failsWrites || state_.failsPlayerWrites) throw Error(Error::Case::writeFailed);
    state_.settings.player = PlayerOptions::defaults();
    state_.settings.playerFileHasOtherSettings = false;
    ++state_.playerResets;
    ++state_.writes;
}

Async<std::optional<boost::urls::url>> FakePageService::latestPage(BucketAccess) {
    co_await sleep_(configuration_.latency);
    std::lock_guard lock(mutex_);
    co_return state_.latestPage;
}

} // namespace Quarlo
