// The model of one open setup: its stage (the page of the wizard with all of its state), the
// actions of the pages, the token check, the reads for the choice page and the run of the
// setup steps. It reaches Cloudflare through the setup service, the keychain through the token
// store, and everything else on this computer through the callbacks that its maker gives it.
#pragma once

#include "common/main_thread_relay.h"
#include "common/model_task.h"
#include "services/setup_service.h"
#include "services/site_stores.h"
#include "services/site_values.h"
#include "setup/setup_run.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace Quarlo {

// The failures that the setup model raises itself.
class SetupProblem : public std::exception {
public:
    enum class Kind { noAccount, noDailyToken };
    explicit SetupProblem(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
};

class SetupModel : public QObject {
    Q_OBJECT
public:
    struct Stage {
        struct BeforeYouBegin {
            bool operator==(const BeforeYouBegin&) const = default;
        };
        std::variant<BeforeYouBegin, TokenEntry, SiteChoice, SetupRun> value;
        bool operator==(const Stage&) const = default;

        static Stage beforeYouBegin() { return {BeforeYouBegin{}}; }
        static Stage token(TokenEntry entry) { return {std::move(entry)}; }
        static Stage choose(SiteChoice choice) { return {std::move(choice)}; }
        static Stage run(SetupRun run) { return {std::move(run)}; }

        const TokenEntry* tokenEntry() const { return std::get_if<TokenEntry>(&value); }
        const SiteChoice* choice() const { return std::get_if<SiteChoice>(&value); }
        const SetupRun* setupRun() const { return std::get_if<SetupRun>(&value); }
    };

    struct Callbacks {
        // The bucket token this computer already keeps for the site, or none: from what was read
        // of the keychain already, since it is asked on the main thread.
        std::function<std::optional<R2Credentials>()> storedDailyToken;
        // Awaited on the core pool, where the keychain is written; each may throw, and the run
        // shows the failure.
        std::function<Async<void>(BucketAccess)> storeDailyToken;
        std::function<Async<void>(BucketAccess)> install;
        std::function<void()> finish;
    };

    SetupModel(Stage stage, std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore,
               std::string computerName, Callbacks callbacks, QObject* parent = nullptr);
    ~SetupModel() override;

    const Stage& stage() const { return stage_; }
    // Observers hear of it only when the stage differs from the current one.
    void setStage(Stage stage);
    // The stage is `run` and its run is going.
    bool isRunning() const;
    bool canGoBack() const;

    const std::shared_ptr<SetupService>& service() const { return service_; }
    const std::shared_ptr<SetupTokenStore>& tokenStore() const { return tokenStore_; }
    const std::string& computerName() const { return computerName_; }
    const Callbacks& callbacks() const { return callbacks_; }

    void begin();
    void goBack();
    void setTokenText(const std::string& text);
    void checkToken();
    void useStoredToken();
    void selectAccount(const std::string& accountID);
    void reloadOverview();
    // None chooses a new bucket.
    void selectBucket(const std::optional<std::string>& name);
    void reloadBucket();
    void setNewBucketName(const std::string& name);
    void setMedia(const SiteChoice::MediaSelection& media);
    void setNewMediaHost(const SiteChoice::HostnameEntry& host);
    void setPageHost(const SiteChoice::HostnameEntry& host);
    void setFolderPath(const std::string& path);
    void setUpSite();

    void runSetup();
    void setManualTokenText(const std::string& text);
    void useManualToken();
    DailyTokenSource dailyTokenSource(const SetupRun& run) const;

Q_SIGNALS:
    void stageChanged();
    // The stage's run started or stopped, or the stage left or entered a running run.
    void runningChanged();

private:
    struct IssuedDailyToken {
        BucketAccess access;
        bool isStored = false;
    };
    using RunEvents = MainThreadRelay<SetupStepReport>;

    using Self = QPointer<SetupModel>;

    bool hasStoredToken() const;
    // Asks a token store that may wait whether it holds a token, on the core pool; the token
    // page shows the answer.
    void refreshStoredToken();
    void changeTokenEntry(const std::function<void(TokenEntry&)>& change);
    void changeChoice(const std::function<void(SiteChoice&)>& change);
    void openSession(SetupToken token, DailyTokenMode mode, bool saveToken);
    void loadOverview();
    void loadBucket();
    void applyStepReport(const SetupStepReport& report, const QUuid& id);
    static Async<void> rememberDailyToken(Self self, R2Credentials credentials, SetupRequest request);
    // Keeps the run's daily token and installs the site, then ends the run with their outcome. A
    // run that the service could not carry out (`error`, one that reports no step: a Worker bundle
    // that cannot be read) ends with its description on the first step not yet in place.
    static Async<void> finishRun(Self self, QUuid id, SetupRequest request, SetupReport report,
                                 std::exception_ptr error);

    Stage stage_;
    std::shared_ptr<SetupService> service_;
    std::shared_ptr<SetupTokenStore> tokenStore_;
    std::string computerName_;
    Callbacks callbacks_;
    std::optional<IssuedDailyToken> issuedToken_;
    std::unique_ptr<RunEvents> runEvents_;
    // Whether a store that may wait holds a token, as last asked.
    bool storedToken_ = false;
    ModelTask activity_;
    ModelTask loading_;
    ModelTask tokenCheck_;
    ModelTask finishing_;
};

// The site settings that a setup of the plan records.
SiteSettings siteSettingsOfPlan(const SitePlan& plan);

} // namespace Quarlo
