// The sessions KV namespace, the page Worker, the development address, the page hostname and the
// site settings file.
#include "cloudflare/cloudflare_error.h"
#include "foundation/site_folder.h"
#include "setup/setup_state.h"

#include <algorithm>

namespace QuarloCore {

namespace {

const std::string workersDomain = workersDevelopmentDomain;
const std::string r2Domain(r2DevelopmentDomain);

// Whether the Worker has the bundle's binding of the site's bucket.
bool bindsTheBucket(const WorkerScriptSettings& settings, const WorkerBundle& bundle, const std::string& bucket) {
    for (const auto& binding : bundle.bindings(bucket, ""))
        if (binding.type == "r2_bucket" &&
            std::find(settings.bindings.begin(), settings.bindings.end(), binding) != settings.bindings.end())
            return true;
    return false;
}

} // namespace

// ---- Sessions ------------------------------------------------------------------------------------

Async<StepFinding> SetupState::checkSessions() {
    const std::string title = SiteSetup::sessionsNamespaceTitle(bucketName);
    std::optional<KVNamespace> found;
    bool denied = false;
    try {
        found = co_await api.kvNamespace(accountID, title);
    } catch (const CloudflareError& error) {
        if (!error.isPermissionDenied()) throw;
        denied = true;
    }
    if (denied)
        throw QuarloError::config(
            "The Cloudflare Account API Token cannot read the KV namespaces. Give it the permission "
            "“Workers KV Storage” at the level Edit, then run setup again.");
    if (found) {
        sessionsNamespace = found;
        if ((co_await siteSettings()).value == SiteSettingsRead::Case::missing) adopted.sessionsNamespaceID = found->id;
        co_return StepFinding::inPlace("The KV namespace “" + title + "” exists.");
    }
    co_return StepFinding::change("Create the KV namespace “" + title + "”.",
                                  [this, title]() { return createSessionsNamespace(title); });
}

Async<std::string> SetupState::createSessionsNamespace(std::string title) {
    sessionsNamespace = co_await api.createKVNamespace(accountID, title);
    co_return "Created the KV namespace “" + title + "”.";
}

// ---- Worker --------------------------------------------------------------------------------------

Async<StepFinding> SetupState::checkWorker() {
    const std::optional<WorkerScriptSettings> settings = co_await api.workerScriptSettings(accountID, workerName);
    bool bindingsMissing = !sessionsNamespace || !settings;
    if (!bindingsMissing)
        for (const auto& binding : bundle.bindings(bucketName, sessionsNamespace->id))
            if (std::find(settings->bindings.begin(), settings->bindings.end(), binding) == settings->bindings.end())
                bindingsMissing = true;

    const SiteSettingsRead read = co_await siteSettings();
    std::optional<DeployedWorker> recorded;
    if (read.value == SiteSettingsRead::Case::found && read.settings->worker.name == workerName)
        recorded = read.settings->worker;
    // A Worker of the name that the site's settings do not record, and without the bucket
    // binding that every deploy of Quarlo's sets, is someone else's: it is not overwritten.
    if (settings && !recorded && !bindsTheBucket(*settings, bundle, bucketName))
        throw QuarloError::config(
            "The account already has a Worker named “" + workerName +
            "” that Quarlo did not deploy. Quarlo does not replace it. Rename or delete it in the "
            "dashboard, or choose a different bucket.");
    const bool readable = read.value != SiteSettingsRead::Case::unreadable;
    const bool outdated = !recorded || recorded->version < bundle.version();
    const std::string version = bundle.version().description();
    const DeployedWorker proposed(workerName, bundle.version());

    if (!settings) {
        recordedWorker = proposed;
        co_return StepFinding::change("Deploy the Worker “" + workerName + "” " + version + ".",
                                      [this]() { return applyWorker(true); });
    }
    const WorkersDevSubdomain route = co_await api.workersDevSubdomain(accountID, workerName);
    const bool routeOn = route.enabled || route.previewsEnabled;
    if (!bindingsMissing && !outdated) {
        recordedWorker = recorded;
        if (routeOn)
            co_return StepFinding::change("Turn off the " + workersDomain + " route of “" + workerName + "”.",
                                          [this]() { return applyWorker(false); });
        if (bundle.version() < recorded->version)
            co_return StepFinding::inPlace("A newer Worker “" + workerName + "” " + recorded->version.description() +
                                           " is deployed. This app has " + version + ".");
        co_return StepFinding::inPlace("The Worker “" + workerName + "” " + recorded->version.description() +
                                       " is deployed, with no " + workersDomain + " route.");
    }
    recordedWorker = proposed;
    std::string message = "Deploy the Worker “" + workerName + "” " + version;
    if (!readable)
        message += ". The check cannot read the deployed version.";
    else if (!bindingsMissing && recorded)
        message += " in place of " + recorded->version.description() + ".";
    else
        message += " again.";
    co_return StepFinding::change(std::move(message), [this]() { return applyWorker(true); });
}

Async<std::string> SetupState::applyWorker(bool deploy) {
    if (deploy) co_await deployWorker();
    co_await api.setWorkersDevSubdomain(accountID, workerName, false);
    if (deploy)
        co_return "Deployed the Worker “" + workerName + "” " + bundle.version().description() + ", with no " +
            workersDomain + " route.";
    co_return "Turned off the " + workersDomain + " route of “" + workerName + "”.";
}

Async<void> SetupState::deployWorker() {
    if (!sessionsNamespace)
        throw QuarloError::config("Setup has no KV namespace for the sessions of “" + workerName + "”.");
    std::optional<std::string> completion;
    if (!bundle.assets().empty()) {
        progress("Uploading " + std::to_string(bundle.assets().size()) + " static assets.");
        completion = co_await api.startAssetUpload(accountID, workerName, bundle.assets());
    }
    progress("Uploading the script of “" + workerName + "”.");
    WorkerScriptUpload upload = bundle.scriptUpload(bucketName, sessionsNamespace->id, completion);
    co_await api.uploadWorkerScript(accountID, workerName, std::move(upload));
}

// ---- Development address -------------------------------------------------------------------------

Async<StepFinding> SiteSetupSteps::checkDevelopmentAddress() {
    auto steps = *this;
    auto apply = [steps]() mutable { return steps.turnOffDevelopmentAddress(); };
    if (!state->bucketExists) co_return StepFinding::change("Check that " + r2Domain + " access is off.", apply);
    const R2ManagedDomain managed = co_await api.r2ManagedDomain(request.accountID, request.bucket);
    if (managed.enabled)
        co_return StepFinding::change("Turn off " + r2Domain + " access" +
                                          (managed.domain ? " (" + *managed.domain + ")" : std::string()) + ".",
                                      apply);
    co_return StepFinding::inPlace(r2Domain + " access is off.");
}

Async<std::string> SiteSetupSteps::turnOffDevelopmentAddress() {
    const R2ManagedDomain managed = co_await api.r2ManagedDomain(request.accountID, request.bucket);
    if (!managed.enabled) co_return r2Domain + " access is off.";
    co_await api.setR2ManagedDomain(request.accountID, request.bucket, false);
    co_return "Turned off " + r2Domain + " access.";
}

// ---- Page hostname -------------------------------------------------------------------------------

Async<StepFinding> SiteSetupSteps::checkPageHostname() {
    const std::string host = request.pageHost.hostname.name();
    const std::string worker = request.workerName();
    co_await ensureNoWorkerRoute(request.pageHost, "the site's Worker");
    const std::vector<WorkerDomain> domains = co_await api.workerDomains(request.accountID, host);
    if (domains.empty()) {
        co_await ensureNoDNSRecord(request.pageHost);
        auto steps = *this;
        co_return StepFinding::change("Attach " + host + " to the Worker “" + worker + "”.",
                                      [steps]() mutable { return steps.attachPageHostname(); });
    }
    if (domains.front().service == worker) co_return StepFinding::inPlace(host + " runs the Worker “" + worker + "”.");
    throw QuarloError::config(host + " runs a different Worker, “" + domains.front().service +
                              "”. Choose a different name, or remove the domain in the dashboard.");
}

Async<std::string> SiteSetupSteps::attachPageHostname() {
    const std::string host = request.pageHost.hostname.name();
    const std::string worker = request.workerName();
    co_await api.attachWorkerDomain(request.accountID, host, worker, request.pageHost.zone.id);
    co_return "Attached " + host + " to the Worker “" + worker + "”.";
}

// ---- Site settings -------------------------------------------------------------------------------

std::vector<std::string> SiteSetupSteps::siteSettingsDifferences(const SiteSettings& existing,
                                                                 const SiteSettings& wanted) {
    std::vector<std::string> lines;
    if (existing.path != wanted.path) lines.push_back("path");
    if (existing.mediaHost != wanted.mediaHost) lines.push_back("media hostname");
    if (existing.pageHost != wanted.pageHost) lines.push_back("page hostname");
    if (existing.template_ != wanted.template_) lines.push_back("template");
    if (existing.worker != wanted.worker) lines.push_back("Worker " + wanted.worker.version.description());
    if (existing.mediaZoneID != wanted.mediaZoneID) lines.push_back("media zone");
    return lines;
}

Async<StepFinding> SiteSetupSteps::checkSiteSettings() {
    const std::string& key = SiteFolder::siteSettings();
    const SetupState::SiteSettingsRead read = co_await state->siteSettings();
    const std::optional<SiteSettings> existing = read.settings;
    const std::string path = SiteSettings::normalizedFolderPath(request.path);
    const SiteTemplate chosen = request.template_ ? *request.template_
                                : existing        ? existing->template_
                                                  : SiteTemplate::auto_;
    DeployedWorker worker = state->recordedWorker ? *state->recordedWorker
                            : existing            ? existing->worker
                                       : DeployedWorker(request.workerName(), request.workerBundle.version());
    SiteSettings wanted = existing
                              ? *existing
                              : SiteSettings(path, "", request.mediaHost.hostname, request.pageHost.hostname, chosen,
                                             EmbedSettings(EmbedSettings::Sites::any, {}), {},
                                             HomePageSettings(false, "", true, HomePageSettings::Sort::newest,
                                                              HomePageSettings::PosterSize::medium),
                                             worker, request.mediaHost.zone.id, SiteFonts(), {}, AudioLoudness::web);
    wanted.path = path;
    wanted.mediaHost = request.mediaHost.hostname;
    wanted.pageHost = request.pageHost.hostname;
    wanted.template_ = chosen;
    wanted.worker = worker;
    wanted.mediaZoneID = request.mediaHost.zone.id;
    if (!existing) wanted.adopted = state->adopted;

    auto steps = *this;
    auto apply = [steps, wanted]() mutable { return steps.writeSiteSettings(wanted); };
    switch (read.value) {
    case SetupState::SiteSettingsRead::Case::found: {
        if (*existing == wanted) co_return StepFinding::inPlace(key + " has the settings of the site.");
        co_return StepFinding::change(
            "Update " + key + ": " + joinedTexts(siteSettingsDifferences(*existing, wanted), ", ") + ".", apply);
    }
    case SetupState::SiteSettingsRead::Case::unreadable:
        co_return StepFinding::change("Write " + key + ". The check cannot read it without an R2 API Token.", apply);
    case SetupState::SiteSettingsRead::Case::missing: break;
    }
    co_return StepFinding::change("Write " + key + ".", apply);
}

Async<std::string> SiteSetupSteps::writeSiteSettings(SiteSettings wanted) {
    SiteSettings written = co_await state->writeSiteSettings(std::move(wanted));
    state->siteSettingsCache = SetupState::SiteSettingsRead::found(std::move(written));
    co_return "Wrote " + SiteFolder::siteSettings() + ".";
}

} // namespace QuarloCore
