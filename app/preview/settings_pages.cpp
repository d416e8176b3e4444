#include "preview/settings_pages.h"

#include "settings/page_model.h"
#include "settings/player_settings_sections.h"
#include "settings/site_check_view.h"
#include "settings/site_model.h"
#include "settings/site_settings_tabs.h"
#include "settings/site_settings_view.h"
#include "settings/viewers_model.h"
#include "settings/viewers_view.h"
#include "settings/vimeo_settings_view.h"
#include "vimeo/vimeo_sync_model.h"
#include "windows/app_settings_window.h"
#include "workspace/site_workspace.h"

#include <QLineEdit>

#include <algorithm>

namespace Quarlo {

const std::vector<std::string>& settingsPages() {
    static const std::vector<std::string> pages{"uploads", "sites", "updates"};
    return pages;
}

const std::vector<std::string>& siteSettingsPages() {
    static const std::vector<std::string> pages{
        "site",           "missing-token",   "site-read-failed", "site-unsaved",      "site-saving",
        "site-folder",    "site-public",     "site-both",        "site-save-problem", "design",
        "player",         "player-controls", "player-reset",     "embedding",         "audio",
        "collaborators",  "viewers",         "viewers-invite",   "viewers-link",      "viewers-new-link",
        "viewers-remove", "vimeo",           "vimeo-account",    "vimeo-forget",      "cloudflare"};
    return pages;
}

const std::vector<std::string>& siteCheckPages() {
    static const std::vector<std::string> pages{"before", "no-token",  "running", "media-waiting",
                                                "done",   "dashboard", "offline"};
    return pages;
}

bool offersSettingsPage(WindowID identifier, const std::string& page) {
    const auto& pages = identifier == WindowID::settings       ? settingsPages()
                        : identifier == WindowID::siteSettings ? siteSettingsPages()
                        : identifier == WindowID::siteCheck    ? siteCheckPages()
                                                               : std::vector<std::string>{};
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

bool settingsPageHasSetupToken(WindowID identifier, const std::string& page) {
    return identifier == WindowID::siteCheck && page != "no-token";
}

void addPreviewSite(FakeSetupService::State& state, const LocalSite& site, const std::string& page) {
    const SiteSettings& settings = site.settings;
    state.accounts.push_back(FakeSetupService::Account{{settings.accountID, "Preview Studio"},
                                                       {CloudflareZone{"zone-preview", "preview.example"}},
                                                       {{settings.bucket, {}}},
                                                       true});
    if (page == "dashboard") {
        // A site whose R2 API token must be made in the dashboard.
        return;
    }
    // The media host blocks the page until the picture is taken.
    if (page == "media-waiting") state.mediaAccessWaits = 1;
    state.failsSitePagesSaves = page == "site-save-problem";
    // A computer without a network: the Upgrade window's check finds no server.
    state.isOffline = page == "offline";
    if (page != "site-read-failed")
        state.sites.insert_or_assign(FakeSetupService::siteKey(settings.accountID, settings.bucket),
                                     SiteRecord{settings, "1.0.0"});
}

namespace {

template <class T>
T* find(QWidget* window) {
    return window ? window->findChild<T*>() : nullptr;
}

bool driveSiteTab(SiteSettingsView* view, SiteModel* site, const std::string& page, int& step,
                  std::atomic<bool>& slow) {
    if (page == "missing-token") return true;
    const bool read = site->siteRead().record() != nullptr;
    if (page == "site-read-failed") return std::holds_alternative<SiteModel::SiteRead::Failed>(site->siteRead().value);
    if (!read) return false;
    auto draft = site->draft();
    if (page == "site") return true;
    if (step == 0) {
        ++step;
        if (page == "site-unsaved" || page == "site-saving" || page == "site-save-problem")
            draft.homePage.title = "Harbour Videos";
        if (page == "site-folder" || page == "site-both") draft.pageFolder = "films";
        if (page == "site-public" || page == "site-both") draft.homePage.isPublic = true;
        site->setDraft(draft);
        if (page == "site-unsaved") return true;
        if (page == "site-saving") slow = true;
        view->saveBar()->saveButton()->click();
        return false;
    }
    if (page == "site-saving") return site->saving().has_value();
    // The simulated storage refuses the save: the change stays unsaved behind the alert.
    if (page == "site-save-problem") return view->saveProblemAlert()->alert() != nullptr;
    return view->saveWarningAlert() != nullptr;
}

bool drivePlayerTab(PlayerSettingsView* view, PageModel* page, const std::string& name, int& step) {
    if (page->loadState() != PageModel::Load::loaded()) return false;
    if (name == "player") return true;
    if (step++ == 0) {
        if (name == "player-controls") view->sections()->openControlsSheet(PlayerControlList::controlBar);
        if (name == "player-reset") {
            auto draft = page->draft();
            draft.player.autoplay = draft.player.muted = true;
            page->setDraft(draft);
            view->sections()->resetAllButton()->click();
        }
        return false;
    }
    return name == "player-controls" ? view->sections()->controlsSheet() != nullptr
                                     : view->sections()->resetConfirmation() != nullptr;
}

bool driveViewersTab(ViewersView* view, ViewersModel* viewers, const std::string& page, int& step) {
    // Two viewers are invited first.
    if (step == 0) {
        ++step;
        viewers->invite("Ada Lovelace", [](QuarloCore::Outcome<ViewerLink>) {});
        viewers->invite("Ben Okri", [](QuarloCore::Outcome<ViewerLink>) {});
        return false;
    }
    if (step == 1) {
        if (viewers->viewers().size() < 2 || viewers->load() != LoadState::loaded() || !viewers->changing().empty())
            return false;
        ++step;
        if (page == "viewers") return true;
        if (page == "viewers-invite" || page == "viewers-link") {
            view->openInviteSheet();
            view->inviteSheet()->nameField()->setText("Cleo Marsh");
            if (page == "viewers-link")
                view->inviteSheet()->make();
            else
                return true;
        }
        if (page == "viewers-new-link") view->rows().front()->newLinkButton()->click();
        if (page == "viewers-remove") view->rows().back()->removeButton()->click();
        return false;
    }
    if (page == "viewers-invite") return true;
    if (page == "viewers-link") return view->inviteSheet() && view->inviteSheet()->linkContent();
    if (page == "viewers-new-link") return view->linkSheet() != nullptr;
    return view->confirmation() != nullptr;
}

bool driveVimeoTab(VimeoSettingsView* view, VimeoSyncModel* sync, const std::string& page, int& step) {
    if (page == "vimeo") return true;
    if (step++ == 0) {
        VimeoPlan plan;
        plan.accountID = "vimeo-account";
        plan.accountName = "Harbour Studio on Vimeo";
        sync->setPhase(VimeoSyncModel::Phase::planned(plan));
        if (page == "vimeo-forget") view->forgetButton()->click();
        return page == "vimeo-account";
    }
    return view->confirmation() != nullptr;
}

bool driveSiteCheck(SiteCheckView* view, SiteWorkspace* workspace, const std::string& page, int& step,
                    std::atomic<bool>& slow) {
    if (page == "before" || page == "no-token") return true;
    if (step++ == 0) {
        if (page == "running") slow = true;
        // A token that cannot make R2 API Tokens leaves one to make in the dashboard.
        if (page == "dashboard")
            workspace->services().setupToken->saveToken(SetupToken{"cfat_preview-manual-token-0123456789"});
        view->upgradeButton()->click();
        return false;
    }
    const auto& check = workspace->site()->siteCheck();
    if (!check) return false;
    if (page == "media-waiting") {
        const auto* running = std::get_if<SetupStatus::Running>(&check->mediaAccess.value);
        return running && running->message.starts_with("Waiting for ");
    }
    return page == "running" ? check->isRunning : !check->isRunning;
}

} // namespace

bool driveSettingsWindow(WindowID identifier, QWidget* window, SiteWorkspace* site, const std::string& page, int& step,
                         std::atomic<bool>& slow) {
    if (identifier == WindowID::settings) {
        auto* view = find<SettingsView>(window);
        if (!view) return false;
        const auto& pages = settingsPages();
        const auto found = std::find(pages.begin(), pages.end(), page.empty() ? pages.front() : page);
        view->setCurrentIndex(static_cast<int>(found - pages.begin()));
        return true;
    }
    if (!site) return false;
    if (identifier == WindowID::siteCheck) {
        auto* view = find<SiteCheckView>(window);
        return view && driveSiteCheck(view, site, page.empty() ? "before" : page, step, slow);
    }
    auto* tabs = find<SiteSettingsTabs>(window);
    if (!tabs) return false;
    const std::string name = page.empty() ? "site" : page;
    const std::string tabName = name == "missing-token" ? "site" : name.substr(0, name.find('-'));
    for (const auto tab : SiteSettingsTabs::allTabs())
        if (SiteSettingsTabs::title(tab).toLower().toStdString() == tabName && tabs->tab() != tab) tabs->setTab(tab);
    switch (tabs->tab()) {
    case SiteSettingsTabs::Tab::site:
        return driveSiteTab(static_cast<SiteSettingsView*>(tabs->pane(tabs->tab())), site->site(), name, step, slow);
    case SiteSettingsTabs::Tab::player:
        return drivePlayerTab(static_cast<PlayerSettingsView*>(tabs->pane(tabs->tab())), site->page(), name, step);
    case SiteSettingsTabs::Tab::viewers:
        return driveViewersTab(static_cast<ViewersView*>(tabs->pane(tabs->tab())), site->viewers(), name, step);
    case SiteSettingsTabs::Tab::vimeo:
        return driveVimeoTab(static_cast<VimeoSettingsView*>(tabs->pane(tabs->tab())), site->vimeoSync(), name, step);
    case SiteSettingsTabs::Tab::design: return site->page()->loadState() == PageModel::Load::loaded();
    default: return true;
    }
}

} // namespace Quarlo
