// The look of a site's pages: the page service, the values that cross it, and the page
// editor's draft with the rules that compare it with, and move it onto, the stored settings.
#pragma once

#include "common/upload_limit.h"
#include "platform/async.h"
#include "services/player_options.h"
#include "services/site_values.h"

#include <boost/url/url.hpp>

#include <any>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

enum class PageTemplateChoice { automatic, light, dark, custom };

const std::vector<PageTemplateChoice>& allPageTemplateChoices();
std::string rawValue(PageTemplateChoice choice);
std::optional<PageTemplateChoice> pageTemplateChoice(const std::string& rawValue);
// "Automatic", "Light", "Dark", "Custom", localized.
std::string title(PageTemplateChoice choice);

struct CustomTemplateInfo {
    std::optional<std::string> fileName;
    std::optional<std::chrono::system_clock::time_point> imported;
    bool operator==(const CustomTemplateInfo&) const = default;
};

struct TemplateCandidate {
    std::string fileName;
    std::string html;
    std::vector<std::string> missingPlaceholders;
    std::vector<std::string> unknownPlaceholders;
    bool operator==(const TemplateCandidate&) const = default;

    // Reads and checks a template file chosen on this computer. A file above the template's
    // size limit fails with QuarloCore::PageTemplateError tooLarge before it is read; a text
    // that is not UTF-8 with notText; file system errors pass through.
    static TemplateCandidate fromFile(const std::filesystem::path& file);
};

// The markers ("{{" + name + "}}") of the placeholders a template must hold, and of all six.
std::vector<std::string> requiredPlaceholderMarkers();
std::vector<std::string> allPlaceholderMarkers();

struct TemplateExport {
    std::string fileName;
    std::string html;
    bool operator==(const TemplateExport&) const = default;

    // A custom template keeps its imported name when it has one; others are named
    // "Quarlo " + title + " Template.html".
    static TemplateExport make(PageTemplateChoice choice, const std::optional<CustomTemplateInfo>& custom,
                               std::string html);
};

// A font made ready for hosting; compared by identity.
class PreparedFont {
public:
    PreparedFont(std::string family, std::any contents) : family_(std::move(family)), contents_(std::move(contents)) {}
    const std::string& family() const { return family_; }
    const std::any& contents() const { return contents_; }

private:
    const std::string family_;
    const std::any contents_;
};

struct PageFontSource {
    struct GoogleFonts {
        std::string family;
        bool operator==(const GoogleFonts&) const = default;
    };
    struct Files {
        std::vector<std::filesystem::path> files;
        bool operator==(const Files&) const = default;
    };
    std::variant<GoogleFonts, Files> value;
    bool operator==(const PageFontSource&) const = default;
};

struct PageStylesheet {
    std::string url;
    std::vector<std::string> families;
    std::vector<std::string> origins;
    bool operator==(const PageStylesheet&) const = default;
};

struct PageFonts {
    std::optional<std::string> hostedFamily;
    std::optional<std::string> text;
    std::optional<std::string> headings;
    std::optional<std::string> tooltips;
    std::vector<PageStylesheet> stylesheets;
    bool operator==(const PageFonts&) const = default;

    // The hosted family, then each stylesheet's families, without repeats.
    std::vector<std::string> families() const;
    // Clears each choice that names a family that is not on offer.
    void dropUnavailableFamilies();
    // Replaces a listed stylesheet of the same address in place, or appends.
    void addStylesheets(const std::vector<PageStylesheet>& added);
};

struct PageFontNames {
    std::optional<std::string> text;
    std::optional<std::string> headings;
    std::optional<std::string> tooltips;
    bool operator==(const PageFontNames&) const = default;
};

struct PageHostedFontChange {
    struct Replace {
        std::shared_ptr<PreparedFont> font;
        bool operator==(const Replace&) const = default;
    };
    struct Remove {
        bool operator==(const Remove&) const = default;
    };
    std::variant<Replace, Remove> value;
    bool operator==(const PageHostedFontChange&) const = default;
};

struct PageSiteChanges {
    std::optional<PageTemplateChoice> template_;
    std::optional<TemplateCandidate> templateFile;
    std::optional<PageHostedFontChange> hostedFont;
    std::optional<PageFontNames> fontNames;
    std::optional<std::vector<PageStylesheet>> stylesheets;
    // The names and the stylesheets as the edit read them, beside each change of them: only the
    // names and the stylesheets that the edit changed go onto those the site has when it saves.
    std::optional<PageFontNames> fontNamesRead;
    std::optional<std::vector<PageStylesheet>> stylesheetsRead;
    bool operator==(const PageSiteChanges&) const = default;
    bool isEmpty() const { return !template_ && !templateFile && !hostedFont && !fontNames && !stylesheets; }
};

struct PageSavedSite {
    PageTemplateChoice template_ = PageTemplateChoice::automatic;
    std::optional<CustomTemplateInfo> customTemplate;
    PageFonts fonts;
    bool operator==(const PageSavedSite&) const = default;
};

struct PageSettings {
    PageTemplateChoice template_ = PageTemplateChoice::automatic;
    std::optional<CustomTemplateInfo> customTemplate;
    PlayerOptions player;
    bool playerFileHasOtherSettings = false;
    PageFonts fonts;
    bool operator==(const PageSettings&) const = default;
};

struct PageDraft {
    enum class Part { design, player };

    PageTemplateChoice template_ = PageTemplateChoice::automatic;
    std::optional<TemplateCandidate> templateFile;
    PageFonts fonts;
    std::shared_ptr<PreparedFont> preparedFont;
    PlayerOptions player;
    bool resetsPlayerFile = false;

    explicit PageDraft(const PageSettings& settings);
    bool operator==(const PageDraft&) const = default;

    bool hasChanges(Part part, const PageSettings& stored) const;
    PageSiteChanges siteChanges(const PageSettings& stored) const;
    // Takes the new stored value for each part that still equals the old stored one.
    void rebase(const PageSettings& oldStored, const PageSettings& newStored);
    void removeStylesheet(const std::string& url);
};

class PageServiceError : public std::exception {
public:
    enum class Kind { noSiteSettings, noCustomTemplate, noWorkerBundle, unreadableFont };
    explicit PageServiceError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const PageServiceError& other) const { return kind_ == other.kind_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    std::string description_;
};

class PageService {
public:
    virtual ~PageService() = default;
    virtual Async<PageSettings> readPageSettings(BucketAccess access) = 0;
    virtual Async<std::string> exportTemplate(PageTemplateChoice choice, BucketAccess access) = 0;
    virtual Async<std::shared_ptr<PreparedFont>> prepareFont(PageFontSource source) = 0;
    virtual Async<std::vector<PageStylesheet>> readStylesheet(std::string text) = 0;
    virtual Async<PageSavedSite> savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess access) = 0;
    // Writes the options in which `options` differs from `read` (the options as this computer
    // last read or saved them) into the player file as it stands (PlayerOptions::withChanges);
    // returns the file's options afterwards.
    virtual Async<PlayerOptions> savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access) = 0;
    virtual Async<void> resetPlayerFile(BucketAccess access) = 0;
    virtual Async<std::optional<boost::urls::url>> latestPage(BucketAccess access) = 0;
};

} // namespace Quarlo
