#include "preview/pane_pages_more.h"

#include "common/main_thread_call.h"
#include "settings/audio_settings_view.h"
#include "settings/cloudflare_settings_view.h"
#include "settings/collaborators_view.h"
#include "settings/embedding_settings_view.h"
#include "settings/invite_sheet.h"
#include "settings/join_sheet.h"
#include "settings/origin_list_editor.h"
#include "settings/other_players_section.h"
#include "settings/site_pane_sections.h"
#include "settings/site_settings_tabs.h"
#include "settings/site_work_state.h"
#include "simulation/fake_setup_service.h"
#include "stores/keychain_stores.h"
#include "workspace/app_model.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace Quarlo {

const std::vector<std::string>& morePanePages() {
    static const std::vector<std::string> pages{"embedding",
                                                "embedding:listed",
                                                "embedding:listed-empty",
                                                "embedding:none-kept",
                                                "embedding:refused",
                                                "embedding:saving",
                                                "embedding:read-failed",
                                                "embedding:missing-token",
                                                "embedding:no-account-token",
                                                "embedding:save-failed",
                                                "audio",
                                                "audio:unsaved",
                                                "audio:saving",
                                                "audio:read-failed",
                                                "audio:missing-token",
                                                "cloudflare",
                                                "cloudflare:current",
                                                "cloudflare:reading",
                                                "cloudflare:read-failed",
                                                "cloudflare:no-worker",
                                                "cloudflare:busy",
                                                "cloudflare:no-account-token",
                                                "cloudflare:missing-token",
                                                "cloudflare:confirm",
                                                "cloudflare:removing",
                                                "cloudflare:removal-failed",
                                                "collaborators",
                                                "collaborators:loading",
                                                "collaborators:tokens",
                                                "collaborators:revoking",
                                                "collaborators:confirm",
                                                "collaborators:revoke-failed",
                                                "collaborators:failed",
                                                "collaborators:empty",
                                                "collaborators:no-account-token",
                                                "collaborators:missing-token",
                                                "invite",
                                                "invite:making",
                                                "invite:made",
                                                "invite:copied",
                                                "invite:failed",
                                                "join",
                                                "join:joining",
                                                "join:failed"};
    return pages;
}

bool isMorePanePage(const std::string& page) {
    const auto& pages = morePanePages();
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

namespace {

// A work state that the preview sets.
class PreviewWorkState : public SiteWorkState {
public:
    bool busy = false;
    bool isBusy() override { return busy; }
};

// The simulated site: one account with the site's bucket and record, and its tokens.
struct PreviewSite {
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FakeSetupService> service;
    std::shared_ptr<InMemorySetupTokenStore> tokenStore;
    SiteSettings settings{"preview-account", "preview-videos", "", *Hostname::parse("media.preview.example"),
                          *Hostname::parse("videos.preview.example")};
    std::optional<R2Credentials> credentials =
        R2Credentials{"preview-token", "preview-key", "preview-secret", std::nullopt};
    std::shared_ptr<bool> accessFails = std::make_shared<bool>(false);
    SiteSettingsContext* context = nullptr;
    SiteModel* model = nullptr;
    PreviewWorkState work;

    PreviewSite(const std::string& state, std::optional<std::string> workerVersion) {
        settings.homePage.title = "Preview Videos";
        settings.audioLoudness = AudioLoudness::web;
        if (state == "listed" || state == "none-kept" || state == "saving" || state == "save-failed") {
            settings.embeds =
                EmbedSettings::make(state == "none-kept" ? EmbedSettings::Sites::noSite : EmbedSettings::Sites::listed,
                                    {WebOrigin(*QuarloCore::WebOrigin::make("https://blog.preview.example")),
                                     WebOrigin(*QuarloCore::WebOrigin::make("https://shop.preview.example:8443"))});
            settings.mediaOrigins = {WebOrigin(*QuarloCore::WebOrigin::make("https://player.partner.example"))};
        } else if (state == "listed-empty" || state == "refused") {
            settings.embeds = EmbedSettings::make(EmbedSettings::Sites::listed, {});
        } else {
            settings.embeds = EmbedSettings::make(EmbedSettings::Sites::any, {});
        }
        FakeSetupService::State simulated;
        simulated.accounts.push_back(
            FakeSetupService::Account{{"preview-account", "Preview Studio"}, {}, {{"preview-videos", {}}}, true});
        simulated.sites.insert_or_assign(FakeSetupService::siteKey("preview-account", "preview-videos"),
                                         SiteRecord{settings, std::move(workerVersion)});
        const auto day = [](int daysAgo) {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1798761600)) -
                   std::chrono::hours(24 * daysAgo);
        };
        if (state != "empty")
            simulated.tokens["preview-account"] = {
                QuarloToken{"preview-token", "Preview Computer", day(120)},
                QuarloToken{"studio-token", "Studio Laptop", day(64)},
                QuarloToken{"ann-token", "Invite 2026-12-01 09:30 UTC for Ann", day(26)},
                QuarloToken{"old-token", "Edit Suite", std::nullopt}};
        service = std::make_shared<FakeSetupService>(
            FakeSetupService::Configuration{std::chrono::milliseconds(5), {}, "1.4.0"}, std::move(simulated),
            [holding = holding](QuarloCore::ContinuousClock::duration duration) -> QuarloCore::Async<void> {
                // Held states stay on screen until the picture is taken.
                while (holding->load()) co_await QuarloCore::sleep(std::chrono::milliseconds(5));
                co_await QuarloCore::sleep(duration);
            });
        tokenStore = std::make_shared<InMemorySetupTokenStore>(InMemorySetupTokenStore::State{
            state == "no-account-token" ? std::nullopt
                                        : std::optional<SetupToken>(SetupToken{"cfat_preview-account-token-01234"}),
            {},
            false});
        if (state == "missing-token") credentials.reset();
        context = new SiteSettingsContext(settings, !credentials.has_value());
        context->openWindow = [](WindowID) {};
        context->setUpAgain = [] {};
        SiteModel::CheckHost host{"Preview Computer", "1.0 (1)", [] { return std::optional<std::string>(); }, [] {},
                                  [](BucketAccess) -> Async<void> { co_return; }};
        model = new SiteModel(
            service, tokenStore,
            [settings = settings, credentials = credentials, fails = accessFails]() -> BucketAccess {
                if (*fails || !credentials) throw SettingsError::missingToken();
                return BucketAccess{settings, *credentials};
            },
            [](const SiteSettings&) {}, [] { return onMainThread([] { throw SettingsError::busy(); }); }, [] {},
            std::move(host));
        model->setHasSetupToken(tokenStore->hasToken());
        model->startFromLocalSite();
    }
    // The panes that show the model are gone first (they are made after the site).
    ~PreviewSite() {
        delete model;
        delete context;
    }
    PreviewSite(const PreviewSite&) = delete;
    PreviewSite& operator=(const PreviewSite&) = delete;
};

// The pane as it shows in the Site Settings window: beside the tabs, at the window's size.
QWidget* framed(QWidget* pane, SiteSettingsTabs::Tab tab) {
    auto* window = new SiteSettingsTabs({{tab, pane}});
    window->setTab(tab);
    window->resize(window->sizeHint());
    window->setWindowTitle(QStringLiteral("Site Settings"));
    window->show();
    return window;
}

} // namespace

int renderMorePanePage(const std::string& page, const std::optional<std::string>& out,
                       std::function<QPixmap(QWidget*)> picture) {
    const auto colon = page.find(':');
    const std::string pane = page.substr(0, colon);
    const std::string state = colon == std::string::npos ? std::string() : page.substr(colon + 1);
    std::optional<std::string> workerVersion = "1.2.0";
    if (state == "current") workerVersion = "1.4";
    if (state == "no-worker") workerVersion.reset();
    PreviewSite site(state, workerVersion);
    SiteModel* model = site.model;

    QWidget* target = nullptr;
    std::function<bool()> shows = [] { return true; };
    std::unique_ptr<QWidget> owner;
    std::vector<std::string> joinCodes;

    if (pane == "embedding") {
        auto* view = new EmbeddingSettingsView(site.context, model);
        owner.reset(framed(view, SiteSettingsTabs::Tab::embedding));
        target = owner.get();
        if (state == "read-failed") site.service->withState([](auto& s) { s.sites.clear(); });
        shows = [=] {
            if (state == "missing-token") return true;
            if (state == "read-failed")
                return std::holds_alternative<SiteModel::SiteRead::Failed>(model->siteRead().value);
            return model->siteRead().record() != nullptr;
        };
        if (state == "refused" || state == "saving" || state == "save-failed" || state == "no-account-token") {
            const auto inner = shows;
            auto step = std::make_shared<int>(0);
            shows = [=, &site] {
                if (!inner()) return false;
                if (*step == 0) {
                    ++*step;
                    if (state == "refused") {
                        view->embeds()->editor()->field()->setText("shop.preview.example/videos");
                        view->embeds()->editor()->addTypedText();
                        return true;
                    }
                    if (state == "no-account-token") return true;
                    view->otherPlayers()->editor()->field()->setText("https://app.partner.example/watch");
                    view->otherPlayers()->editor()->addTypedText();
                    if (state == "saving") site.holding->store(true);
                    if (state == "save-failed") site.service->withState([](auto& s) { s.failsNextCORSRequest = true; });
                    view->saveBar()->saveButton()->click();
                    return false;
                }
                if (state == "saving") return model->saving().has_value();
                return model->saveProblem().has_value() && QApplication::activeModalWidget() != nullptr;
            };
        }
    } else if (pane == "audio") {
        auto* view = new AudioSettingsView(site.context, model);
        owner.reset(framed(view, SiteSettingsTabs::Tab::audio));
        target = owner.get();
        if (state == "read-failed") site.service->withState([](auto& s) { s.sites.clear(); });
        auto step = std::make_shared<int>(0);
        shows = [=, &site] {
            if (state == "missing-token") return true;
            if (state == "read-failed")
                return std::holds_alternative<SiteModel::SiteRead::Failed>(model->siteRead().value);
            if (!model->siteRead().record()) return false;
            if (state.empty()) return true;
            if ((*step)++ == 0) {
                auto draft = model->draft();
                draft.audioLoudness = AudioLoudness::broadcast;
                model->setDraft(draft);
                if (state == "saving") {
                    site.holding->store(true);
                    view->saveBar()->saveButton()->click();
                    return false;
                }
                return true;
            }
            return state != "saving" || model->saving().has_value();
        };
    } else if (pane == "cloudflare") {
        site.work.busy = state == "busy";
        auto* view = new CloudflareSettingsView(site.context, model, &site.work, site.service);
        owner.reset(framed(view, SiteSettingsTabs::Tab::cloudflare));
        target = owner.get();
        if (state == "reading") site.holding->store(true);
        if (state == "read-failed") site.service->withState([](auto& s) { s.sites.clear(); });
        // A token that Cloudflare refuses: the revocation before the removal fails.
        if (state == "removal-failed") site.tokenStore->saveToken(SetupToken{"cfat_refused"});
        auto step = std::make_shared<int>(0);
        shows = [=, &site] {
            if (view->appVersion()->isHidden()) return false;
            if (state == "missing-token") return true;
            if (state == "reading")
                return std::holds_alternative<SiteModel::SiteRead::Reading>(model->siteRead().value);
            if (state == "read-failed")
                return std::holds_alternative<SiteModel::SiteRead::Failed>(model->siteRead().value);
            if (!model->siteRead().record()) return false;
            if (state == "confirm" || state == "removing" || state == "removal-failed") {
                if ((*step)++ == 0) {
                    if (state == "removing") site.holding->store(true);
                    view->removeButton()->click();
                    if (state != "confirm" && view->confirmation()) {
                        for (QAbstractButton* button : view->confirmation()->buttons())
                            if (QString(button->text()).remove(QLatin1Char('&')) == "Remove") button->click();
                    }
                    return false;
                }
                if (state == "confirm") return view->confirmation() != nullptr;
                if (state == "removing")
                    return std::holds_alternative<SiteModel::Activity::Running>(model->removal().value);
                return view->failureAlert() != nullptr;
            }
            return true;
        };
    } else if (pane == "collaborators") {
        auto* view = new CollaboratorsView(site.context, model);
        owner.reset(framed(view, SiteSettingsTabs::Tab::collaborators));
        target = owner.get();
        auto step = std::make_shared<int>(0);
        shows = [=, &site] {
            using TokenList = SiteModel::TokenList;
            if (state.empty() || state == "missing-token" || state == "no-account-token") return true;
            if ((*step)++ == 0) {
                if (state == "loading") site.holding->store(true);
                // A token that Cloudflare refuses.
                if (state == "failed") site.tokenStore->saveToken(SetupToken{"cfat_refused"});
                view->showTokensButton()->click();
                return false;
            }
            if (state == "loading") return std::holds_alternative<TokenList::Loading>(model->tokens().value);
            if (state == "failed") return std::holds_alternative<TokenList::Failed>(model->tokens().value);
            if (!std::holds_alternative<TokenList::Loaded>(model->tokens().value)) return false;
            if (state == "tokens" || state == "empty") return true;
            if (*step < 100) {
                *step = 100;
                if (state == "revoking") site.holding->store(true);
                if (state == "revoke-failed") site.tokenStore->saveToken(SetupToken{"cfat_refused"});
                view->rows().at(1)->revokeButton()->click();
                if (state != "confirm" && view->confirmation()) {
                    for (QAbstractButton* button : view->confirmation()->buttons())
                        if (QString(button->text()).remove(QLatin1Char('&')) == "Revoke") button->click();
                }
                return false;
            }
            if (state == "confirm") return view->confirmation() != nullptr;
            if (state == "revoking") return !model->revoking().empty();
            return model->problem().has_value() && view->problemAlert()->alert() != nullptr;
        };
    } else if (pane == "invite") {
        QWidget* host = framed(new QWidget, SiteSettingsTabs::Tab::collaborators);
        owner.reset(host);
        target = host;
        auto* sheet = new InviteSheet(model, host);
        if (state == "failed") site.tokenStore->deleteToken();
        auto step = std::make_shared<int>(0);
        shows = [=, &site] {
            // The sheet opens over a window that shows, as the pane's Invite button opens it: a
            // window manager places it over the window's place on the screen.
            if (!sheet->isVisible()) {
                if (host->windowHandle() && host->windowHandle()->isExposed()) sheet->open();
                return false;
            }
            if (state.empty()) return true;
            if ((*step)++ == 0) {
                sheet->nameField()->setText("Ann");
                if (state == "making") site.holding->store(true);
                sheet->makeButton()->click();
                return false;
            }
            using Status = InviteSheet::Status;
            if (state == "making") return std::holds_alternative<Status::Making>(sheet->status().value);
            if (state == "failed") return std::holds_alternative<Status::Failed>(sheet->status().value);
            if (!std::holds_alternative<Status::Made>(sheet->status().value)) return false;
            if (state == "copied" && !sheet->didCopy()) sheet->copyCode();
            return true;
        };
    } else if (pane == "join") {
        // Left open to be used, Cancel and Escape close the window, as the application's do; for a
        // picture the window stays for its checks.
        auto shown = std::make_shared<QPointer<QWidget>>();
        auto* view = new JoinSheet(JoinSheet::Environment{
            [state](std::string, std::function<void(QuarloCore::Outcome<SiteID>)> done) {
                if (state != "failed") return; // joining: the answer never comes
                QuarloCore::Outcome<SiteID> outcome;
                outcome.error = std::make_exception_ptr(SiteListError::alreadyOnThisMac("Preview Videos"));
                done(std::move(outcome));
            },
            [](const SiteID&) {},
            [shown, used = !out] {
                if (used && *shown) QMetaObject::invokeMethod(shown->data(), &QWidget::close, Qt::QueuedConnection);
            }});
        *shown = view;
        view->setWindowTitle(QStringLiteral("Join with a Code"));
        view->show();
        owner.reset(view);
        target = view;
        if (!state.empty()) {
            view->codeField()->setText("quarlo1.cHJldmlldy1jb2Rl");
            view->startJoin();
        }
    } else {
        return 2;
    }

    int status = 1;
    QTimer drive;
    drive.setInterval(5);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (shows()) {
            drive.stop();
            if (!out) {
                // Left open to be used; the program ends when its last window closes.
                status = 0;
                return;
            }
            // Sheets and alerts are laid out on the next turn of the event loop.
            QTimer::singleShot(50, [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                if (picture(target).save(QString::fromStdString(*out), "PNG"))
                    status = 0;
                else
                    std::fprintf(stderr, "quarlo-preview: cannot write %s\n", out->c_str());
                site.holding->store(false);
                QCoreApplication::exit(status);
            });
            return;
        }
        if (elapsed.elapsed() > 60000) {
            drive.stop();
            std::fprintf(stderr, "quarlo-preview: the page did not show\n");
            QCoreApplication::exit(1);
        }
    });
    drive.start();
    QCoreApplication::exec();
    return status;
}

} // namespace Quarlo
