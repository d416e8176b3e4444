// The font, stylesheet and "Visit Site" operations of the page model.
#include "common/text.h"
#include "library/library_order.h"
#include "settings/page_model.h"

namespace Quarlo {

template <class T>
void PageModel::readForDraft(Async<T> op, FontRead kind, std::string problemTitle,
                             std::function<void(PageDraft&, T)> apply, std::function<void(bool)> done) {
    setFontRead(kind);
    const int generation = draftGeneration_;
    run<T>(std::move(op), [this, generation, problemTitle = std::move(problemTitle), apply = std::move(apply),
                           done = std::move(done)](Outcome<T> outcome) {
        bool taken = false;
        if (!outcome.succeeded()) {
            report(problemTitle, outcome.error);
        } else if (generation == draftGeneration_) {
            auto draft = draft_;
            apply(draft, std::move(*outcome.value));
            draft.fonts.dropUnavailableFamilies();
            setDraft(std::move(draft));
            taken = true;
        }
        setFontRead(std::nullopt);
        if (done) done(taken);
    });
}

void PageModel::prepareFont(PageFontSource source, FontRead kind, std::string problemTitle,
                            std::function<void(bool)> done) {
    if (!saved_ || fontRead_) {
        if (done) done(false);
        return;
    }
    readForDraft<std::shared_ptr<PreparedFont>>(
        service_->prepareFont(std::move(source)), kind, std::move(problemTitle),
        [](PageDraft& draft, std::shared_ptr<PreparedFont> font) {
            draft.fonts.hostedFamily = font->family();
            draft.fonts.text = font->family();
            draft.preparedFont = std::move(font);
        },
        std::move(done));
}

void PageModel::removeHostedFont() {
    auto draft = draft_;
    draft.preparedFont.reset();
    draft.fonts.hostedFamily.reset();
    draft.fonts.dropUnavailableFamilies();
    setDraft(std::move(draft));
}

void PageModel::setFontNames(std::optional<std::string> textFamily, std::optional<std::string> headings,
                             std::optional<std::string> tooltips) {
    auto draft = draft_;
    draft.fonts.text = std::move(textFamily);
    draft.fonts.headings = std::move(headings);
    draft.fonts.tooltips = std::move(tooltips);
    setDraft(std::move(draft));
}

void PageModel::addStylesheet(std::string pasted, std::function<void(bool)> done) {
    if (!saved_ || fontRead_) {
        if (done) done(false);
        return;
    }
    readForDraft<std::vector<PageStylesheet>>(
        service_->readStylesheet(std::move(pasted)), FontRead::stylesheets, modelText("Cannot Add the Stylesheet"),
        [](PageDraft& draft, std::vector<PageStylesheet> stylesheets) { draft.fonts.addStylesheets(stylesheets); },
        std::move(done));
}

void PageModel::removeStylesheet(const std::string& url) {
    auto draft = draft_;
    draft.removeStylesheet(url);
    setDraft(std::move(draft));
}

void PageModel::findPageToVisit(std::function<void(std::optional<boost::urls::url>)> done) {
    if (isFindingPage_) {
        done(std::nullopt);
        return;
    }
    setFindingPage(true);
    std::exception_ptr failure;
    auto access = askAccess(failure);
    if (!access) {
        failPageLookup(failure, done);
        return;
    }
    using Known = std::optional<std::vector<LibraryEntry>>;
    // The listing known on this Mac is only a shortcut: when it cannot be had, the bucket is read.
    auto known = knownVideos_ ? (*knownVideos_)(*access) : []() -> Async<Known> { co_return std::nullopt; }();
    run<Known>(
        std::move(known),
        [this, access = *access, done = std::move(done)](Outcome<Known> outcome) {
            if (outcome.cancelled()) {
                failPageLookup(outcome.error, done);
                return;
            }
            if (outcome.succeeded() && *outcome.value) {
                if (const auto newest = newestCompleteEntry(**outcome.value)) {
                    endPageLookup(VideoLinks::make(access.site, newest->prefix, newest->hlsKey, newest->dashKey).page,
                                  access, done);
                    return;
                }
            }
            run<std::optional<boost::urls::url>>(service_->latestPage(access),
                                                 [this, access, done](Outcome<std::optional<boost::urls::url>> page) {
                                                     if (page.succeeded())
                                                         endPageLookup(std::move(*page.value), access, done);
                                                     else
                                                         failPageLookup(page.error, done);
                                                 });
        },
        knownVideos_);
}

void PageModel::endPageLookup(std::optional<boost::urls::url> page, const BucketAccess& access,
                              const std::function<void(std::optional<boost::urls::url>)>& done) {
    boost::urls::url address =
        page ? std::move(*page) : boost::urls::url("https://" + access.site.pageHost.name() + "/");
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
    address.params().append({"quarlo-visit", std::to_string(milliseconds)});
    setFindingPage(false);
    done(std::move(address));
}

void PageModel::failPageLookup(const std::exception_ptr& error,
                               const std::function<void(std::optional<boost::urls::url>)>& done) {
    report(modelText("Cannot Find a Page to Visit"), error);
    setFindingPage(false);
    done(std::nullopt);
}

} // namespace Quarlo
