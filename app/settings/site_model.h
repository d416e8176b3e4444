// The main-thread model of the settings that a site keeps in its bucket and that every
// computer of the site may change (page folder, home page, embedding, media origins, audio
// loudness), drafted and saved part by part; the site record with the offer and the run of the
// site check; the collaborator tokens and invites; and the removal of the site from this
// computer.
#pragma once

#include "common/model_notice.h"
#include "common/model_task.h"
#include "services/setup_service.h"
#include "services/site_check.h"
#include "services/site_stores.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class SiteModel : public QObject {
    Q_OBJECT

public:
    struct SiteRead {
        struct Read {
            SiteRecord record;
            bool operator==(const Read&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        struct NotRead {
            bool operator==(const NotRead&) const = default;
        };
        struct Reading {
            bool operator==(const Reading&) const = default;
        };
        std::variant<Read, Failed, NotRead, Reading> value = NotRead{};
        bool operator==(const SiteRead&) const = default;

        static SiteRead read(SiteRecord record) { return {Read{std::move(record)}}; }
        static SiteRead failed(std::string message) { return {Failed{std::move(message)}}; }
        static SiteRead notRead() { return {NotRead{}}; }
        static SiteRead reading() { return {Reading{}}; }
        // The record when read; null otherwise.
        const SiteRecord* record() const;
    };

    struct Draft {
        enum class Part { pages, embedding, audio };
        static const std::vector<Part>& allParts();

        std::string pageFolder;
        HomePageSettings homePage;
        EmbedSettings embeds;
        std::vector<WebOrigin> mediaOrigins;
        AudioLoudness audioLoudness = AudioLoudness::broadcast;
        bool operator==(const Draft&) const = default;

        // Empty folder, a home page that is not public, embedding by no site, no media origins,
        // broadcast loudness.
        static Draft blank();
        static Draft fromPages(const SitePages& pages);

        // `base` with the part replaced by the draft's values, normalised (folder path, trimmed
        // home page title); none when the page folder is not valid.
        std::optional<SitePages> pages(Part part, const SitePages& base) const;
        // Takes the part's values from `pages` as they are.
        void copy(Part part, const SitePages& pages);
        void removeMediaOrigin(const WebOrigin& origin);
    };

    using Problem = ModelProblem;

    struct SaveWarnings {
        bool changesPageFolder = false;
        bool makesHomePagePublic = false;
        bool operator==(const SaveWarnings&) const = default;
    };

    struct SiteCheckOffer {
        struct NewerWorker {
            std::optional<std::string> installed;
            std::string available;
            bool operator==(const NewerWorker&) const = default;
        };
        struct NewAppVersion {
            bool operator==(const NewAppVersion&) const = default;
        };
        std::variant<NewerWorker, NewAppVersion> value;
        bool operator==(const SiteCheckOffer&) const = default;

        static SiteCheckOffer newerWorker(std::optional<std::string> installed, std::string available) {
            return {NewerWorker{std::move(installed), std::move(available)}};
        }
        static SiteCheckOffer newAppVersion() { return {NewAppVersion{}}; }
    };

    // What the site check and the launch offer need of the application; main-thread closures.
    struct CheckHost {
        std::string computerName;
        std::string appVersion;
        std::function<std::optional<std::string>()> lastCheckedVersion;
        std::function<void()> recordCheck;
        // Makes the credentials this computer's R2 credentials of the site (the keychain is
        // written on the core pool); may throw.
        std::function<Async<void>(BucketAccess)> storeDailyToken;
        // Holds the site as leaving this computer before a removal revokes or deletes anything:
        // throws (SettingsError::busy) while work runs, and from then on no new work starts.
        std::function<void()> holdForRemoval;
        // Lets go of that hold when the removal stops short.
        std::function<void()> releaseRemoval;
        // The ids of the tokens this computer holds for its other sites (they share the account);
        // none while one of those sites' tokens is not known (its keyring read runs, failed or
        // was declined).
        std::function<std::optional<std::set<std::string>>()> otherSitesTokenIDs;
        // Finishes in the site's bucket what stopped work left behind (a replacement's switch,
        // a poster change) and deletes the old files whose grace period has passed, the bucket's
        // shared record of them included; never throws but CancellationError. None: nothing.
        std::function<Async<void>(BucketAccess)> finishLeftWork;
    };

    struct TokenList {
        struct Hidden {
            bool operator==(const Hidden&) const = default;
        };
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        struct Loaded {
            std::vector<QuarloToken> tokens;
            bool operator==(const Loaded&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        std::variant<Loaded, Failed, Hidden, Loading> value = Hidden{};
        bool operator==(const TokenList&) const = default;

        static TokenList hidden() { return {Hidden{}}; }
        static TokenList loading() { return {Loading{}}; }
        static TokenList loaded(std::vector<QuarloToken> tokens) { return {Loaded{std::move(tokens)}}; }
        static TokenList failed(std::string message) { return {Failed{std::move(message)}}; }
    };

    struct Activity {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Running {
            bool operator==(const Running&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        std::variant<Failed, Idle, Running> value = Idle{};
        bool operator==(const Activity&) const = default;

        static Activity idle() { return {Idle{}}; }
        static Activity running() { return {Running{}}; }
        static Activity failed(std::string message) { return {Failed{std::move(message)}}; }
    };

    using Access = std::function<BucketAccess()>;

    // Everything that the model reads starts empty: not read, no saved pages, the blank draft,
    // no token. The maker then sets `hasSetupToken` and calls startFromLocalSite. Every closure
    // is called on the main thread; the operations `forget` and `storeDailyToken` return are
    // awaited on the core pool.
    SiteModel(std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore, Access access,
              std::function<void(const SiteSettings&)> recordSite, std::function<Async<void>()> forget,
              std::function<void()> workerDidUpdate, CheckHost checkHost, QObject* parent = nullptr);
    ~SiteModel() override;

    // Observed; each change signal fires only when the value changed.
    const SiteRead& siteRead() const { return siteRead_; }
    const std::optional<SitePages>& saved() const { return saved_; }
    const Draft& draft() const { return draft_; }
    const std::optional<Draft::Part>& saving() const { return saving_; }
    const std::optional<Problem>& saveProblem() const { return saveProblem_; }
    const std::optional<SiteCheckOffer>& siteCheckOffer() const { return siteCheckOffer_; }
    const std::optional<SiteCheck>& siteCheck() const { return siteCheck_; }
    bool hasSetupToken() const { return hasSetupToken_; }
    const TokenList& tokens() const { return tokens_; }
    const std::set<std::string>& revoking() const { return revoking_; }
    const Activity& removal() const { return removal_; }
    const std::optional<Problem>& problem() const { return problem_; }

    bool didCheckAtLaunch() const { return didCheckAtLaunch_; }
    int readGeneration() const { return readGeneration_; }
    int siteGeneration() const { return siteGeneration_; }

    // What the forms and panes edit; every change is an unsaved edit until saved or reverted.
    void setDraft(Draft draft);
    void setHasSetupToken(bool has);
    // Asks the token store whether it holds the Account API Token (without asking the user);
    // a store that may wait is asked on the core pool. A failure counts as no token.
    void refreshHasSetupToken();
    // The alerts and the offer's view clear these when the user answers.
    void setSaveProblem(std::optional<Problem> problem);
    void setSiteCheckOffer(std::optional<SiteCheckOffer> offer);
    void setProblem(std::optional<Problem> problem);
    // The collaborators pane hides the token list when it goes away, so that the next visit
    // asks again.
    void hideTokens();
    // The removal's failure alert puts a failed removal back to idle when it closes.
    void dismissRemovalFailure();

    // Takes the pages part of the settings stored on this computer as saved pages and draft;
    // none and the blank draft when the bucket access cannot be had.
    void startFromLocalSite();

    bool hasChanges(Draft::Part part) const;
    bool canSave(Draft::Part part) const;
    SaveWarnings saveWarnings() const;
    void revert(Draft::Part part);

    // The asynchronous operations. Each is awaited in the caller's task on the core pool (a
    // ModelTask of a view, or a task of its own); cancelling that task cancels the service call
    // in flight. They change the model only on the main thread and never throw, except invite;
    // one started on a model that is gone by then ends as cancelled.
    QuarloCore::Async<void> read();
    QuarloCore::Async<void> save(Draft::Part part);
    // Once per model: reads the site and offers a site check.
    QuarloCore::Async<void> checkForUpgrade();
    QuarloCore::Async<void> checkSite();

    // Back to the starting state, from the settings stored on this computer; work still running
    // delivers nothing more.
    void reset();

    QuarloCore::Async<void> loadTokens();
    bool canRevoke(const QuarloToken& token) const;
    // A token this computer holds for another of its sites: revoking it would lock this
    // computer out of that site. While one of those is not known, no token is offered.
    bool isOtherSiteToken(const QuarloToken& token) const;
    // Tells the views that this computer's tokens of its other sites are known anew.
    void noteOtherSitesTokens();
    // The id of this computer's own token of the site; none when the site's access cannot be had.
    std::optional<std::string> ownTokenID() const;
    QuarloCore::Async<void> revoke(QuarloToken token);
    // The invite with its setup code, which the model does not keep; failures are thrown.
    QuarloCore::Async<Invite> invite(std::string name);
    QuarloCore::Async<void> remove(bool revokingToken);

Q_SIGNALS:
    void siteReadChanged();
    void savedChanged();
    void draftChanged();
    void savingChanged();
    void saveProblemChanged();
    void siteCheckOfferChanged();
    void siteCheckChanged();
    void hasSetupTokenChanged();
    void tokensChanged();
    void revokingChanged();
    void otherSitesTokensChanged();
    void removalChanged();
    void problemChanged();

private:
    using Self = QPointer<SiteModel>;
    struct ReadStart;
    struct SaveStart;

    // The model behind `self`; throws CancellationError once it is gone.
    static SiteModel& live(const Self& self);

    // Stores the value and tells the observers, unless it equals the stored one.
    template <class T>
    void assign(T& field, T value, void (SiteModel::*changed)()) {
        if (value == field) return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }
    void setSiteRead(SiteRead read);
    void setSaved(std::optional<SitePages> pages);
    void setSaving(std::optional<Draft::Part> part);
    void setSiteCheck(std::optional<SiteCheck> check);
    void setTokens(TokenList tokens);
    void setRevoking(std::set<std::string> ids);
    void setRemoval(Activity activity);
    // Carries the new pages into every part of the draft without unsaved edits; then saved.
    void adoptPages(const SitePages& pages);
    // A record read by a read, a save or a check.
    void storeRecord(const SiteRecord& record);
    void updateCheckStep(const SetupStepReport& report);
    void setMediaAccess(SetupStatus status);

    static QuarloCore::Async<void> readTask(Self self);
    static QuarloCore::Async<void> saveTask(Self self, Draft::Part part);
    static QuarloCore::Async<void> checkForUpgradeTask(Self self);
    static QuarloCore::Async<void> checkTask(Self self);
    static QuarloCore::Async<void> checkBody(Self self, int generation);
    static QuarloCore::Async<void> mediaTest(Self self, int generation);
    static QuarloCore::Async<void> loadTokensTask(Self self);
    static QuarloCore::Async<void> revokeTask(Self self, QuarloToken token);
    static QuarloCore::Async<Invite> inviteTask(Self self, std::string name);
    static QuarloCore::Async<void> removeTask(Self self, bool revokingToken);
    // The Account API Token for `purpose`; without one, `hasSetupToken` becomes false and
    // SiteProblem::noSetupToken is thrown.
    static QuarloCore::Async<SetupToken> requireToken(Self self, std::shared_ptr<SetupTokenStore> store,
                                                      SetupTokenPurpose purpose);

    SiteRead siteRead_;
    std::optional<SitePages> saved_;
    Draft draft_ = Draft::blank();
    std::optional<Draft::Part> saving_;
    std::optional<Problem> saveProblem_;
    std::optional<SiteCheckOffer> siteCheckOffer_;
    std::optional<SiteCheck> siteCheck_;
    bool hasSetupToken_ = false;
    ModelTask tokenCheck_;
    TokenList tokens_;
    std::set<std::string> revoking_;
    Activity removal_;
    std::optional<Problem> problem_;

    const std::shared_ptr<SetupService> service_;
    const std::shared_ptr<SetupTokenStore> tokenStore_;
    const Access access_;
    const std::function<void(const SiteSettings&)> recordSite_;
    const std::function<Async<void>()> forget_;
    const std::function<void()> workerDidUpdate_;
    const CheckHost checkHost_;
    bool didCheckAtLaunch_ = false;
    int readGeneration_ = 0;
    int siteGeneration_ = 0;
};

// The pages part of site settings.
SitePages sitePages(const SiteSettings& settings);

} // namespace Quarlo
