#include "settings/site_model.h"

#include "common/formatting.h"
#include "common/main_thread_call.h"
#include "common/names.h"
#include "common/text.h"
#include "foundation/changed_fields.h"
#include "foundation/error_description.h"
#include "platform/crypto.h"
#include "platform/unicode.h"

#include <algorithm>

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::errorDescription;
using QuarloCore::isCancellation;

SitePages sitePages(const SiteSettings& settings) {
    return SitePages{settings.pagePath, settings.homePage, settings.embeds, settings.mediaOrigins,
                     settings.audioLoudness};
}

// --- Values ---

const SiteRecord* SiteModel::SiteRead::record() const {
    const auto* read = std::get_if<Read>(&value);
    return read ? &read->record : nullptr;
}

const std::vector<SiteModel::Draft::Part>& SiteModel::Draft::allParts() {
    static const std::vector<Part> parts{Part::pages, Part::embedding, Part::audio};
    return parts;
}

SiteModel::Draft SiteModel::Draft::blank() {
    Draft draft;
    draft.homePage = HomePageSettings{};
    draft.embeds = EmbedSettings::make(EmbedSettings::Sites::noSite, {});
    return draft;
}

SiteModel::Draft SiteModel::Draft::fromPages(const SitePages& pages) {
    return Draft{pages.pagePath, pages.homePage, pages.embeds, pages.mediaOrigins, pages.audioLoudness};
}

std::optional<SitePages> SiteModel::Draft::pages(Part part, const SitePages& base) const {
    SitePages result = base;
    switch (part) {
    case Part::pages: {
        auto folder = SiteNames::folderPath(pageFolder);
        if (!folder) return std::nullopt;
        result.pagePath = std::move(*folder);
        result.homePage = homePage;
        result.homePage.title = std::string(QuarloCore::trimWhitespaceAndNewlines(homePage.title));
        break;
    }
    case Part::embedding:
        result.embeds = embeds;
        result.mediaOrigins = mediaOrigins;
        break;
    case Part::audio: result.audioLoudness = audioLoudness; break;
    }
    return result;
}

void SiteModel::Draft::copy(Part part, const SitePages& pages) {
    switch (part) {
    case Part::pages:
        pageFolder = pages.pagePath;
        homePage = pages.homePage;
        break;
    case Part::embedding:
        embeds = pages.embeds;
        mediaOrigins = pages.mediaOrigins;
        break;
    case Part::audio: audioLoudness = pages.audioLoudness; break;
    }
}

void SiteModel::Draft::removeMediaOrigin(const WebOrigin& origin) { std::erase(mediaOrigins, origin); }

// --- The model ---

SiteModel::SiteModel(std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore, Access access,
                     std::function<void(const SiteSettings&)> recordSite, std::function<Async<void>()> forget,
                     std::function<void()> workerDidUpdate, CheckHost checkHost, QObject* parent)
    : QObject(parent), service_(std::move(service)), tokenStore_(std::move(tokenStore)), access_(std::move(access)),
      recordSite_(std::move(recordSite)), forget_(std::move(forget)), workerDidUpdate_(std::move(workerDidUpdate)),
      checkHost_(std::move(checkHost)) {}

SiteModel::~SiteModel() = default;

SiteModel& SiteModel::live(const Self& self) {
    if (!self) throw QuarloCore::CancellationError();
    return *self;
}

void SiteModel::setSiteRead(SiteRead read) { assign(siteRead_, std::move(read), &SiteModel::siteReadChanged); }

void SiteModel::setSaved(std::optional<SitePages> pages) { assign(saved_, std::move(pages), &SiteModel::savedChanged); }

void SiteModel::setDraft(Draft draft) { assign(draft_, std::move(draft), &SiteModel::draftChanged); }

void SiteModel::setSaving(std::optional<Draft::Part> part) {
    assign(saving_, std::move(part), &SiteModel::savingChanged);
}

void SiteModel::setSaveProblem(std::optional<Problem> problem) {
    assign(saveProblem_, std::move(problem), &SiteModel::saveProblemChanged);
}

void SiteModel::setSiteCheckOffer(std::optional<SiteCheckOffer> offer) {
    assign(siteCheckOffer_, std::move(offer), &SiteModel::siteCheckOfferChanged);
}

void SiteModel::setSiteCheck(std::optional<SiteCheck> check) {
    assign(siteCheck_, std::move(check), &SiteModel::siteCheckChanged);
}

void SiteModel::setHasSetupToken(bool has) {
    // The newest answer holds: a check still running would be older than this one.
    tokenCheck_.cancel();
    assign(hasSetupToken_, std::move(has), &SiteModel::hasSetupTokenChanged);
}

void SiteModel::setTokens(TokenList tokens) { assign(tokens_, std::move(tokens), &SiteModel::tokensChanged); }

void SiteModel::setRevoking(std::set<std::string> ids) {
    assign(revoking_, std::move(ids), &SiteModel::revokingChanged);
}

void SiteModel::setRemoval(Activity activity) { assign(removal_, std::move(activity), &SiteModel::removalChanged); }

void SiteModel::setProblem(std::optional<Problem> problem) {
    assign(problem_, std::move(problem), &SiteModel::problemChanged);
}

namespace {

// Whether the store holds the Account API Token; a failure counts as none.
bool storeHoldsToken(const std::shared_ptr<SetupTokenStore>& store) {
    try {
        return store && store->hasToken();
    } catch (...) {
        return false;
    }
}

} // namespace

void SiteModel::refreshHasSetupToken() {
    if (!tokenStore_ || !tokenStore_->mayWait()) {
        tokenCheck_.cancel();
        setHasSetupToken(storeHoldsToken(tokenStore_));
        return;
    }
    tokenCheck_.startTask([store = tokenStore_]() -> QuarloCore::Async<bool> { co_return storeHoldsToken(store); },
                          [this](QuarloCore::Outcome<bool> outcome) {
                              if (outcome.succeeded()) setHasSetupToken(*outcome.value);
                          });
}

void SiteModel::startFromLocalSite() {
    try {
        const SitePages pages = sitePages(access_().site);
        setSaved(pages);
        setDraft(Draft::fromPages(pages));
    } catch (...) {
        setSaved(std::nullopt);
        setDraft(Draft::blank());
    }
}

void SiteModel::adoptPages(const SitePages& pages) {
    Draft draft = draft_;
    for (const Draft::Part part : Draft::allParts()) {
        if (!saved_ || draft.pages(part, *saved_) == *saved_ || draft.pages(part, pages) == pages)
            draft.copy(part, pages);
    }
    setDraft(std::move(draft));
    setSaved(pages);
}

void SiteModel::storeRecord(const SiteRecord& record) {
    setSiteRead(SiteRead::read(record));
    adoptPages(sitePages(record.settings));
    if (recordSite_) recordSite_(record.settings);
}

bool SiteModel::hasChanges(Draft::Part part) const {
    if (!saved_) return false;
    const auto pages = draft_.pages(part, *saved_);
    return !pages || *pages != *saved_;
}

bool SiteModel::canSave(Draft::Part part) const {
    return saved_ && !saving_ && hasChanges(part) && draft_.pages(part, *saved_);
}

SiteModel::SaveWarnings SiteModel::saveWarnings() const {
    if (!saved_) return {};
    const auto folder = SiteNames::folderPath(draft_.pageFolder);
    if (!folder) return {};
    return SaveWarnings{*folder != saved_->pagePath, draft_.homePage.isPublic && !saved_->homePage.isPublic};
}

void SiteModel::revert(Draft::Part part) {
    if (!saved_) return;
    Draft draft = draft_;
    draft.copy(part, *saved_);
    setDraft(std::move(draft));
}

void SiteModel::reset() {
    ++readGeneration_;
    ++siteGeneration_;
    didCheckAtLaunch_ = false;
    setSiteRead(SiteRead::notRead());
    startFromLocalSite();
    setSaveProblem(std::nullopt);
    setSiteCheckOffer(std::nullopt);
    setSiteCheck(std::nullopt);
    setProblem(std::nullopt);
    setTokens(TokenList::hidden());
    setRemoval(Activity::idle());
    refreshHasSetupToken();
}

Async<SetupToken> SiteModel::requireToken(Self self, std::shared_ptr<SetupTokenStore> store,
                                          SetupTokenPurpose purpose) {
    const std::optional<SetupToken> token = co_await store->readToken(purpose);
    if (token) co_return *token;
    co_await onMainThread([self] {
        if (self) self->setHasSetupToken(false);
    });
    throw SiteProblem::noSetupToken();
}

// --- Reading ---

struct SiteModel::ReadStart {
    int generation = 0;
    std::optional<BucketAccess> access;
    std::shared_ptr<SetupService> service;
    // A token store that may wait, asked here on the core pool before the site is read.
    std::shared_ptr<SetupTokenStore> waitingTokenStore;
};

Async<void> SiteModel::read() { return readTask(Self(this)); }

Async<void> SiteModel::readTask(Self self) {
    const ReadStart start = co_await onMainThread([self] {
        SiteModel& model = live(self);
        ReadStart start{++model.readGeneration_, std::nullopt, model.service_, nullptr};
        if (model.tokenStore_ && model.tokenStore_->mayWait())
            start.waitingTokenStore = model.tokenStore_;
        else
            model.refreshHasSetupToken();
        try {
            start.access = model.access_();
        } catch (...) {
            model.setSiteRead(SiteRead::failed(errorDescription(std::current_exception())));
            return start;
        }
        if (!model.saved_) model.adoptPages(sitePages(start.access->site));
        model.setSiteRead(SiteRead::reading());
        return start;
    });
    if (start.waitingTokenStore) {
        const bool has = storeHoldsToken(start.waitingTokenStore);
        co_await onMainThread([self, has] {
            if (self) self->setHasSetupToken(has);
        });
    }
    if (!start.access) co_return;

    std::optional<SiteRecord> record;
    std::exception_ptr failure;
    try {
        record = co_await start.service->readSite(*start.access);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, generation = start.generation, record = std::move(record), failure] {
        if (!self || self->readGeneration_ != generation) return;
        if (record)
            self->storeRecord(*record);
        else if (isCancellation(failure))
            self->setSiteRead(SiteRead::notRead());
        else
            self->setSiteRead(SiteRead::failed(errorDescription(failure)));
    });
}

// --- Saving ---

struct SiteModel::SaveStart {
    // The pages as last read or saved, and with the part taken from the draft: the save writes
    // only the fields in which the two differ.
    SitePages read;
    SitePages pages;
    BucketAccess access;
    int generation = 0;
    std::shared_ptr<SetupService> service;
    std::shared_ptr<SetupTokenStore> tokenStore;
};

Async<void> SiteModel::save(Draft::Part part) { return saveTask(Self(this), part); }

Async<void> SiteModel::saveTask(Self self, Draft::Part part) {
    const std::optional<SaveStart> start = co_await onMainThread([self, part]() -> std::optional<SaveStart> {
        SiteModel& model = live(self);
        if (!model.canSave(part)) return std::nullopt;
        SitePages pages = *model.draft_.pages(part, *model.saved_);
        std::optional<BucketAccess> access;
        try {
            access = model.access_();
        } catch (...) {
            model.setSaveProblem(
                Problem::make(modelText("Cannot Save the Site Settings"), errorDescription(std::current_exception())));
            return std::nullopt;
        }
        model.setSaving(part);
        SaveStart start{*model.saved_,         std::move(pages), *std::move(access),
                        model.siteGeneration_, model.service_,   model.tokenStore_};
        return start;
    });
    if (!start) co_return;
    const int generation = start->generation;

    std::exception_ptr failure;
    try {
        BucketAccess access = start->access;
        std::optional<std::string> warning;
        std::optional<SetupToken> token;
        // The origins that the CORS rule allows, when this save changes them.
        std::optional<std::vector<WebOrigin>> allowed;
        const auto& readOrigins = start->read.mediaOrigins;
        if (start->pages.mediaOrigins != readOrigins) {
            access = co_await onMainThread([self] { return live(self).access_(); });
            token = co_await requireToken(self, start->tokenStore, SetupTokenPurpose::changeOtherSites);
            // The rule gets this save's change of the list as the site has it now, so that it
            // keeps the origins that another computer added since this computer's read.
            const SiteRecord current = co_await start->service->readSite(access);
            const auto& stored = current.settings.mediaOrigins;
            allowed = QuarloCore::withChangedElements(stored, readOrigins, start->pages.mediaOrigins);
            std::vector<WebOrigin> added;
            for (const auto& origin : *allowed)
                if (std::find(stored.begin(), stored.end(), origin) == stored.end()) added.push_back(origin);
            warning = co_await start->service->updateMediaOrigins(*allowed, added, access, *token);
            const bool stale = co_await onMainThread([self, generation] {
                SiteModel& model = live(self);
                if (model.siteGeneration_ == generation) return false;
                model.setSaving(std::nullopt);
                return true;
            });
            if (stale) co_return;
        }
        const SiteRecord record = co_await start->service->saveSitePages(start->read, start->pages, access);
        // Another computer changed the list between that read and this save: the rule follows
        // the list as saved.
        if (allowed && record.settings.mediaOrigins != *allowed)
            co_await start->service->updateMediaOrigins(record.settings.mediaOrigins, {}, access, *token);
        co_await onMainThread([self, generation, record, warning, part, pages = start->pages] {
            SiteModel& model = live(self);
            if (model.siteGeneration_ == generation) {
                ++model.readGeneration_;
                // Unless edited meanwhile, the saved part shows what the file holds now, with
                // the fields that other computers saved.
                const bool editedMeanwhile = model.draft_.pages(part, pages) != pages;
                model.storeRecord(record);
                if (!editedMeanwhile) {
                    Draft draft = model.draft_;
                    draft.copy(part, sitePages(record.settings));
                    model.setDraft(std::move(draft));
                }
                if (warning)
                    model.setSaveProblem(Problem::make(
                        modelText("Cannot Clear the Cache"),
                        modelText("The site settings are saved. A site that tried to read a video before you added it "
                                  "can stay blocked on that video. %1 To try again, remove the site and save, then add "
                                  "the site and save.",
                                  {*warning})));
            }
            model.setSaving(std::nullopt);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    co_await onMainThread([self, generation, failure] {
        if (!self) return;
        if (!isCancellation(failure) && self->siteGeneration_ == generation)
            self->setSaveProblem(Problem::make(modelText("Cannot Save the Site Settings"), errorDescription(failure)));
        self->setSaving(std::nullopt);
    });
}

// --- The offer at launch ---

Async<void> SiteModel::checkForUpgrade() { return checkForUpgradeTask(Self(this)); }

Async<void> SiteModel::checkForUpgradeTask(Self self) {
    const bool first = co_await onMainThread([self] {
        SiteModel& model = live(self);
        if (model.didCheckAtLaunch_) return false;
        model.didCheckAtLaunch_ = true;
        return true;
    });
    if (!first) co_return;
    co_await readTask(self);
    co_await onMainThread([self] {
        if (!self || !self->hasSetupToken_) return;
        const SiteRecord* record = self->siteRead_.record();
        if (!record) return;
        const std::string available = self->service_->workerBundleVersion();
        if (versionIsOlder(record->workerVersion, available)) {
            self->setSiteCheckOffer(SiteCheckOffer::newerWorker(record->workerVersion, available));
            return;
        }
        const auto last = self->checkHost_.lastCheckedVersion ? self->checkHost_.lastCheckedVersion() : std::nullopt;
        if (last == self->checkHost_.appVersion) return;
        self->setSiteCheckOffer(SiteCheckOffer::newAppVersion());
    });
}

} // namespace Quarlo
