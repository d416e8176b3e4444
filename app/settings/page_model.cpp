#include "settings/page_model.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/crypto.h"

#include <utility>

namespace Quarlo {

PageModel::PageModel(std::shared_ptr<PageService> service, Access access, UploadTuningSource uploadTuning,
                     KnownVideos knownVideos, Now now, QObject* parent)
    : QObject(parent), service_(std::move(service)), access_(std::move(access)), uploadTuning_(std::move(uploadTuning)),
      knownVideos_(knownVideos ? std::make_shared<const KnownVideos>(std::move(knownVideos)) : nullptr),
      now_(std::move(now)), draft_(emptyDraft()) {}

PageModel::~PageModel() = default;

PageDraft PageModel::emptyDraft() { return PageDraft(PageSettings{}); }

// Setters: observers hear only of a value that differs.

void PageModel::setLoad(Load load) {
    if (load_ == load) return;
    load_ = std::move(load);
    Q_EMIT loadChanged();
}

void PageModel::setSaved(std::optional<PageSettings> saved) {
    if (saved_ == saved) return;
    saved_ = std::move(saved);
    Q_EMIT savedChanged();
}

void PageModel::setDraft(PageDraft draft) {
    if (draft_ == draft) return;
    draft_ = std::move(draft);
    Q_EMIT draftChanged();
}

void PageModel::setFontRead(std::optional<FontRead> fontRead) {
    if (fontRead_ == fontRead) return;
    fontRead_ = fontRead;
    Q_EMIT fontReadChanged();
}

void PageModel::setSaving(std::optional<PageDraft::Part> saving) {
    if (saving_ == saving) return;
    saving_ = saving;
    Q_EMIT savingChanged();
}

void PageModel::setPreparingExport(bool preparing) {
    if (isPreparingExport_ == preparing) return;
    isPreparingExport_ = preparing;
    Q_EMIT isPreparingExportChanged();
}

void PageModel::setFindingPage(bool finding) {
    if (isFindingPage_ == finding) return;
    isFindingPage_ = finding;
    Q_EMIT isFindingPageChanged();
}

void PageModel::setImportReview(std::optional<TemplateCandidate> review) {
    if (importReview_ == review) return;
    importReview_ = std::move(review);
    Q_EMIT importReviewChanged();
}

void PageModel::setPendingExport(std::optional<TemplateExport> pending) {
    if (pendingExport_ == pending) return;
    pendingExport_ = std::move(pending);
    Q_EMIT pendingExportChanged();
}

void PageModel::clearProblem() {
    if (!problem_) return;
    problem_.reset();
    Q_EMIT problemChanged();
}

void PageModel::clearImportReview() { setImportReview(std::nullopt); }

void PageModel::report(std::string title, std::string message) {
    problem_ = Problem::make(std::move(title), std::move(message));
    Q_EMIT problemChanged();
}

void PageModel::report(std::string title, const std::exception_ptr& error) {
    if (QuarloCore::isCancellation(error)) return;
    report(std::move(title), QuarloCore::errorDescription(error));
}

std::optional<BucketAccess> PageModel::askAccess(std::exception_ptr& failure) const {
    try {
        return access_();
    } catch (...) {
        failure = std::current_exception();
        return std::nullopt;
    }
}

// Reading.

void PageModel::load(std::function<void()> done) { startRead(nullptr, std::move(done)); }

void PageModel::loadForView() { startRead(&viewLoad_, {}); }

void PageModel::cancelViewLoad() {
    if (!viewLoad_.isRunning()) return;
    viewLoad_.cancel();
    // A cancelled read is no failure: a first read waits for the next one.
    if (!saved_ && std::holds_alternative<LoadState::Loading>(load_.value)) setLoad(Load::notLoaded());
}

void PageModel::startRead(ModelTask* task, std::function<void()> done) {
    const int generation = ++readGeneration_;
    std::exception_ptr failure;
    auto access = askAccess(failure);
    if (!access) {
        // A cancelled question for the access is no failure, as a cancelled read is none.
        if (!QuarloCore::isCancellation(failure))
            setLoad(Load::failed(QuarloCore::errorDescription(failure)));
        else if (!saved_)
            setLoad(Load::notLoaded());
        if (done) done();
        return;
    }
    if (!saved_) setLoad(Load::loading());
    auto finish = [this, generation, done = std::move(done)](Outcome<PageSettings> outcome) {
        if (generation == readGeneration_) {
            if (outcome.succeeded()) {
                auto& settings = *outcome.value;
                if (!saved_) {
                    setDraft(PageDraft(settings));
                } else {
                    auto draft = draft_;
                    draft.rebase(*saved_, settings);
                    setDraft(std::move(draft));
                }
                setSaved(std::move(settings));
                setLoad(Load::loaded());
            } else if (outcome.cancelled()) {
                if (!saved_) setLoad(Load::notLoaded());
            } else {
                setLoad(Load::failed(QuarloCore::errorDescription(outcome.error)));
            }
        }
        if (done) done();
    };
    Async<PageSettings> read = service_->readPageSettings(std::move(*access));
    if (task)
        task->start<PageSettings>(keepingAlive<PageSettings>(service_, std::move(read)), std::move(finish));
    else
        run<PageSettings>(std::move(read), std::move(finish));
}

bool PageModel::hasChanges(PageDraft::Part part) const { return saved_ && draft_.hasChanges(part, *saved_); }

// Saving.

void PageModel::save(PageDraft::Part part, std::function<void()> done) {
    if (!hasChanges(part) || saving_ || (part == PageDraft::Part::design && fontRead_)) {
        if (done) done();
        return;
    }
    const PageSettings savedCopy = *saved_;
    const PageDraft draftCopy = draft_;
    setSaving(part);
    std::exception_ptr failure;
    auto access = askAccess(failure);
    if (!access) {
        endSave(failure, done);
        return;
    }

    if (part == PageDraft::Part::design) {
        auto changes = draftCopy.siteChanges(savedCopy);
        if (changes.isEmpty()) {
            endSave(nullptr, done);
            return;
        }
        run<PageSavedSite>(service_->savePage(std::move(changes), uploadTuning_(), std::move(*access)),
                           [this, done = std::move(done)](Outcome<PageSavedSite> outcome) {
                               if (outcome.succeeded() && saved_) {
                                   const auto& site = *outcome.value;
                                   auto saved = *saved_;
                                   saved.template_ = site.template_;
                                   saved.customTemplate = site.customTemplate;
                                   saved.fonts = site.fonts;
                                   setSaved(std::move(saved));
                                   auto draft = draft_;
                                   draft.template_ = site.template_;
                                   draft.fonts = site.fonts;
                                   draft.templateFile.reset();
                                   draft.preparedFont.reset();
                                   setDraft(std::move(draft));
                               }
                               endSave(outcome.error, done);
                           });
        return;
    }

    auto options = draftCopy.player;
    if (!draftCopy.resetsPlayerFile) {
        if (options == savedCopy.player)
            endSave(nullptr, done);
        else
            savePlayerOptions(savedCopy.player, std::move(options), std::move(*access), std::move(done));
        return;
    }
    run<void>(service_->resetPlayerFile(*access), [this, options = std::move(options), access = *access,
                                                   done = std::move(done)](Outcome<void> outcome) mutable {
        if (!outcome.succeeded()) {
            endSave(outcome.error, done);
            return;
        }
        if (saved_) {
            auto saved = *saved_;
            saved.player = PlayerOptions::defaults();
            saved.playerFileHasOtherSettings = false;
            setSaved(std::move(saved));
        }
        auto draft = draft_;
        draft.resetsPlayerFile = false;
        setDraft(std::move(draft));
        if (options == PlayerOptions::defaults())
            endSave(nullptr, done);
        else
            savePlayerOptions(PlayerOptions::defaults(), std::move(options), std::move(access), std::move(done));
    });
}

void PageModel::savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access,
                                  std::function<void()> done) {
    run<PlayerOptions>(service_->savePlayerOptions(std::move(read), options, std::move(access)),
                       [this, options, done = std::move(done)](Outcome<PlayerOptions> outcome) {
                           if (outcome.succeeded() && saved_) {
                               // The file keeps what other computers saved in the other options.
                               auto saved = *saved_;
                               saved.player = *outcome.value;
                               setSaved(std::move(saved));
                               if (draft_.player == options) {
                                   auto draft = draft_;
                                   draft.player = *outcome.value;
                                   setDraft(std::move(draft));
                               }
                           }
                           endSave(outcome.error, done);
                       });
}

void PageModel::endSave(const std::exception_ptr& error, const std::function<void()>& done) {
    if (error) report(modelText("Cannot Save the Page Settings"), error);
    setSaving(std::nullopt);
    ++readGeneration_; // a read that started before the save ended may be older than it
    if (done) done();
}

// Reverting and resetting.

void PageModel::revert(PageDraft::Part part) {
    if (!saved_) return;
    auto draft = draft_;
    if (part == PageDraft::Part::design) {
        ++draftGeneration_;
        draft.template_ = saved_->template_;
        draft.fonts = saved_->fonts;
        draft.templateFile.reset();
        draft.preparedFont.reset();
    } else {
        draft.player = saved_->player;
        draft.resetsPlayerFile = false;
    }
    setDraft(std::move(draft));
}

void PageModel::reset() {
    ++readGeneration_;
    ++draftGeneration_;
    setLoad(Load::notLoaded());
    setSaved(std::nullopt);
    setDraft(emptyDraft());
    setImportReview(std::nullopt);
    setPendingExport(std::nullopt);
    clearProblem();
}

bool PageModel::canResetPlayer() const {
    if (draft_.player != PlayerOptions::defaults()) return true;
    if (draft_.resetsPlayerFile) return false;
    return saved_ && saved_->playerFileHasOtherSettings;
}

void PageModel::resetPlayer() {
    auto draft = draft_;
    draft.player = PlayerOptions::defaults();
    draft.resetsPlayerFile = true;
    setDraft(std::move(draft));
}

} // namespace Quarlo
