#include "services/page_service.h"

#include "common/enum_text.h"
#include "common/text.h"
#include "platform/files.h"
#include "site/page_template.h"

#include <QCoreApplication>

#include <algorithm>

namespace Quarlo {

const std::vector<PageTemplateChoice>& allPageTemplateChoices() {
    using C = PageTemplateChoice;
    static const std::vector<PageTemplateChoice> all{C::automatic, C::light, C::dark, C::custom};
    return all;
}

std::string rawValue(PageTemplateChoice choice) {
    switch (choice) {
    case PageTemplateChoice::automatic: return "automatic";
    case PageTemplateChoice::light: return "light";
    case PageTemplateChoice::dark: return "dark";
    case PageTemplateChoice::custom: return "custom";
    }
    return "";
}

std::optional<PageTemplateChoice> pageTemplateChoice(const std::string& raw) {
    return caseWithRawValue(allPageTemplateChoices(), raw, [](PageTemplateChoice choice) { return rawValue(choice); });
}

std::string title(PageTemplateChoice choice) {
    const char* text = "Automatic";
    switch (choice) {
    case PageTemplateChoice::automatic: text = "Automatic"; break;
    case PageTemplateChoice::light: text = "Light"; break;
    case PageTemplateChoice::dark: text = "Dark"; break;
    case PageTemplateChoice::custom: text = "Custom"; break;
    }
    return modelText(text);
}

TemplateExport TemplateExport::make(PageTemplateChoice choice, const std::optional<CustomTemplateInfo>& custom,
                                    std::string html) {
    if (choice == PageTemplateChoice::custom && custom && custom->fileName && !custom->fileName->empty())
        return TemplateExport{*custom->fileName, std::move(html)};
    return TemplateExport{"Quarlo " + title(choice) + " Template.html", std::move(html)};
}

TemplateCandidate TemplateCandidate::fromFile(const std::filesystem::path& file) {
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    if (size > QuarloCore::PageTemplate::maximumSize) throw QuarloCore::PageTemplateError::tooLarge(size);
    const auto data = QuarloCore::readFile(file);
    const auto page = QuarloCore::PageTemplate::fromData(data);
    TemplateCandidate candidate{file.filename().string(), page.text(), {}, page.unknownPlaceholders()};
    for (auto placeholder : page.missingPlaceholders())
        candidate.missingPlaceholders.push_back(QuarloCore::PagePlaceholders::marker(placeholder));
    return candidate;
}

std::vector<std::string> requiredPlaceholderMarkers() {
    std::vector<std::string> markers;
    for (auto placeholder : QuarloCore::PagePlaceholders::all())
        if (QuarloCore::PagePlaceholders::isRequired(placeholder))
            markers.push_back(QuarloCore::PagePlaceholders::marker(placeholder));
    return markers;
}

std::vector<std::string> allPlaceholderMarkers() {
    std::vector<std::string> markers;
    for (auto placeholder : QuarloCore::PagePlaceholders::all())
        markers.push_back(QuarloCore::PagePlaceholders::marker(placeholder));
    return markers;
}

std::vector<std::string> PageFonts::families() const {
    std::vector<std::string> names;
    const auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (hostedFamily) add(*hostedFamily);
    for (const auto& sheet : stylesheets)
        for (const auto& family : sheet.families) add(family);
    return names;
}

void PageFonts::dropUnavailableFamilies() {
    const auto offered = families();
    for (auto* choice : {&text, &headings, &tooltips})
        if (*choice && std::find(offered.begin(), offered.end(), **choice) == offered.end()) choice->reset();
}

void PageFonts::addStylesheets(const std::vector<PageStylesheet>& added) {
    for (const auto& sheet : added) {
        auto found =
            std::find_if(stylesheets.begin(), stylesheets.end(), [&](const auto& s) { return s.url == sheet.url; });
        if (found != stylesheets.end())
            *found = sheet;
        else
            stylesheets.push_back(sheet);
    }
}

PageDraft::PageDraft(const PageSettings& settings)
    : template_(settings.template_), fonts(settings.fonts), player(settings.player) {}

bool PageDraft::hasChanges(Part part, const PageSettings& stored) const {
    if (part == Part::player) return player != stored.player || resetsPlayerFile;
    return template_ != stored.template_ || templateFile || fonts != stored.fonts || preparedFont;
}

namespace {
bool sameNames(const PageFonts& a, const PageFonts& b) {
    return a.text == b.text && a.headings == b.headings && a.tooltips == b.tooltips;
}
} // namespace

PageSiteChanges PageDraft::siteChanges(const PageSettings& stored) const {
    PageSiteChanges changes;
    if (template_ != stored.template_) changes.template_ = template_;
    changes.templateFile = templateFile;
    if (preparedFont)
        changes.hostedFont = PageHostedFontChange{PageHostedFontChange::Replace{preparedFont}};
    else if (fonts.hostedFamily != stored.fonts.hostedFamily)
        changes.hostedFont = PageHostedFontChange{PageHostedFontChange::Remove{}};
    if (!sameNames(fonts, stored.fonts)) {
        changes.fontNames = PageFontNames{fonts.text, fonts.headings, fonts.tooltips};
        changes.fontNamesRead = PageFontNames{stored.fonts.text, stored.fonts.headings, stored.fonts.tooltips};
    }
    if (fonts.stylesheets != stored.fonts.stylesheets) {
        changes.stylesheets = fonts.stylesheets;
        changes.stylesheetsRead = stored.fonts.stylesheets;
    }
    return changes;
}

void PageDraft::rebase(const PageSettings& oldStored, const PageSettings& newStored) {
    if (template_ == oldStored.template_) template_ = newStored.template_;
    if (!preparedFont && fonts.hostedFamily == oldStored.fonts.hostedFamily)
        fonts.hostedFamily = newStored.fonts.hostedFamily;
    if (sameNames(fonts, oldStored.fonts)) {
        fonts.text = newStored.fonts.text;
        fonts.headings = newStored.fonts.headings;
        fonts.tooltips = newStored.fonts.tooltips;
    }
    if (fonts.stylesheets == oldStored.fonts.stylesheets) fonts.stylesheets = newStored.fonts.stylesheets;
    if (!resetsPlayerFile && player == oldStored.player) player = newStored.player;
}

void PageDraft::removeStylesheet(const std::string& url) {
    std::erase_if(fonts.stylesheets, [&](const PageStylesheet& sheet) { return sheet.url == url; });
    fonts.dropUnavailableFamilies();
}

PageServiceError::PageServiceError(Kind kind) : kind_(kind) {
    const char* text = "";
    switch (kind) {
    case Kind::noSiteSettings: text = "The bucket has no site settings. Set up the site again."; break;
    case Kind::noCustomTemplate: text = "The site has no custom template. Import a template first."; break;
    case Kind::noWorkerBundle: text = "This copy of Quarlo has no page Worker. Install Quarlo again."; break;
    case Kind::unreadableFont: text = "Quarlo cannot read the font that it prepared. Copy the font again."; break;
    }
    description_ = modelText(text);
}

} // namespace Quarlo
