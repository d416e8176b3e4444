// The template operations of the page model: choosing, importing with its review, exporting.
#include "common/text.h"
#include "settings/page_model.h"

namespace Quarlo {

std::optional<CustomTemplateInfo> PageModel::customTemplate() const {
    if (draft_.templateFile) return CustomTemplateInfo{draft_.templateFile->fileName, std::nullopt};
    return saved_ ? saved_->customTemplate : std::nullopt;
}

void PageModel::chooseTemplate(PageTemplateChoice choice) {
    if (!saved_) return;
    if (choice == PageTemplateChoice::custom && !hasCustomTemplate()) {
        report(modelText("Cannot Use a Custom Template"), modelText("Import a template file first."));
        return;
    }
    auto draft = draft_;
    draft.template_ = choice;
    setDraft(std::move(draft));
}

void PageModel::importTemplate(const std::filesystem::path& file) {
    if (!saved_) return;
    std::optional<TemplateCandidate> candidate;
    try {
        candidate = TemplateCandidate::fromFile(file);
    } catch (...) {
        // “…” around the file's name.
        report(modelText("Cannot Import \u201C%1\u201D", {file.filename().string()}), std::current_exception());
        return;
    }
    if (!candidate->missingPlaceholders.empty() || !candidate->unknownPlaceholders.empty()) {
        setImportReview(std::move(candidate));
        return;
    }
    auto draft = draft_;
    draft.templateFile = std::move(candidate);
    draft.template_ = PageTemplateChoice::custom;
    setDraft(std::move(draft));
}

void PageModel::acceptImportReview() {
    if (!importReview_ || !importReview_->missingPlaceholders.empty()) return;
    auto candidate = std::move(*importReview_);
    setImportReview(std::nullopt);
    auto draft = draft_;
    draft.templateFile = std::move(candidate);
    draft.template_ = PageTemplateChoice::custom;
    setDraft(std::move(draft));
}

std::string PageModel::exportFileName(PageTemplateChoice choice) const {
    return TemplateExport::make(choice, customTemplate(), {}).fileName;
}

void PageModel::exportTemplate(PageTemplateChoice choice, std::function<void()> done) {
    if (!saved_ || isPreparingExport_) {
        if (done) done();
        return;
    }
    if (choice == PageTemplateChoice::custom && draft_.templateFile) {
        setPendingExport(TemplateExport{exportFileName(choice), draft_.templateFile->html});
        if (done) done();
        return;
    }
    setPreparingExport(true);
    const auto title = modelText("Cannot Export the Template");
    std::exception_ptr failure;
    auto access = askAccess(failure);
    if (!access) {
        report(title, failure);
        setPreparingExport(false);
        if (done) done();
        return;
    }
    run<std::string>(service_->exportTemplate(choice, std::move(*access)),
                     [this, choice, title, done = std::move(done)](Outcome<std::string> outcome) {
                         if (outcome.succeeded())
                             setPendingExport(TemplateExport{exportFileName(choice), *outcome.value});
                         else
                             report(title, outcome.error);
                         setPreparingExport(false);
                         if (done) done();
                     });
}

void PageModel::finishExport(const std::exception_ptr& error) {
    setPendingExport(std::nullopt);
    if (error) report(modelText("Cannot Save the Template"), error);
}

} // namespace Quarlo
