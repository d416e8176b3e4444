#include "stores/site_migration.h"

#include "platform/log.h"

#include <system_error>

namespace Quarlo {

namespace Status = KeychainStatusCode;
namespace fs = std::filesystem;

std::string SiteMigration::ItemOutcome::text() const {
    switch (kind) {
    case Kind::moved: return "moved";
    case Kind::absent: return "absent";
    case Kind::replaced: return "replaced";
    case Kind::kept: return "kept (" + std::to_string(status) + ")";
    }
    return "";
}

SiteStorage SiteMigration::earlierStorage() const {
    return SiteStorage(KeychainItem{"quarlo", "r2-credentials"}, KeychainItem{"quarlo", "setup-token"},
                       KeychainItem{"quarlo", "vimeo-token"}, appCaches_, "vimeoSelections");
}

LocalSettings SiteMigration::run(const LocalSettingsStore& store) const {
    auto settings = store.load();
    if (settings.absorbEarlierSite()) store.save(settings);
    if (!settings.legacySite) return settings;
    if (!settings.findSite(*settings.legacySite)) {
        removeEarlierItems();
        settings.legacySite.reset();
        store.save(settings);
        return settings;
    }
    if (moveItems(earlierStorage(), SiteStorage(*settings.legacySite, appCaches_))) {
        settings.legacySite.reset();
        store.save(settings);
    }
    return settings;
}

bool SiteMigration::moveItems(const SiteStorage& from, const SiteStorage& to) const {
    const auto credentials =
        moveKeychainItem(from.credentialsItem.service, from.credentialsItem.account, to.credentialsItem.account);
    const auto vimeo =
        moveKeychainItem(from.vimeoTokenItem.service, from.vimeoTokenItem.account, to.vimeoTokenItem.account);
    const auto setup =
        moveKeychainItem(from.setupTokenItem.service, from.setupTokenItem.account, to.setupTokenItem.account);
    const auto earlierFiles = from.cacheFiles();
    const auto siteFiles = to.cacheFiles();
    for (std::size_t i = 0; i < earlierFiles.size(); ++i) moveFile(earlierFiles[i], siteFiles[i]);
    moveDefaultsValue(from.vimeoSelectionsKey, to.vimeoSelectionsKey);
    QuarloCore::Log::notice("sites", "Migration of the earlier site: daily token " + credentials.text() +
                                         ", Vimeo token " + vimeo.text() + ", setup token " + setup.text());
    using Kind = ItemOutcome::Kind;
    return credentials.kind != Kind::kept && vimeo.kind != Kind::kept && setup.kind != Kind::kept;
}

SiteMigration::ItemOutcome SiteMigration::moveKeychainItem(const std::string& service, const std::string& from,
                                                           const std::string& to) const {
    const KeychainItem earlier{service, from};
    auto query = earlier.baseQuery();
    // No prompt may appear at launch.
    query[Keychain::kSecUseAuthenticationContext] = AuthenticationContext{.interactionNotAllowed = true};
    const auto status = keychain_->update(query, KeychainQuery{{Keychain::kSecAttrAccount, to}});
    using Kind = ItemOutcome::Kind;
    if (status == Status::success) return {Kind::moved};
    if (status == Status::itemNotFound) return {Kind::absent};
    if (status == Status::duplicateItem) {
        const auto removed = keychain_->remove(earlier.baseQuery());
        if (removed == Status::success || removed == Status::itemNotFound) return {Kind::replaced};
        return {Kind::kept, removed};
    }
    return {Kind::kept, status};
}

void SiteMigration::moveFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(from, error))) return;
    if (fs::exists(fs::symlink_status(to, error))) {
        fs::remove_all(from, error); // the site's own copy wins
        return;
    }
    fs::create_directories(to.parent_path(), error);
    error.clear();
    fs::rename(from, to, error);
    // A move that failed keeps the earlier copy where it is: nothing of it is lost.
    if (error)
        QuarloCore::Log::notice("sites", "Migration of the earlier site: " + from.string() +
                                             " kept, as it could not move to " + to.string() + ": " + error.message());
}

void SiteMigration::moveDefaultsValue(const std::string& from, const std::string& to) const {
    if (!defaults_->contains(from)) return;
    if (!defaults_->contains(to)) defaults_->setValue(to, defaults_->value(from));
    defaults_->remove(from);
}

void SiteMigration::removeEarlierItems() const {
    const auto earlier = earlierStorage();
    for (const auto* item : {&earlier.credentialsItem, &earlier.setupTokenItem, &earlier.vimeoTokenItem})
        keychain_->remove(item->baseQuery());
    std::error_code error;
    for (const auto& file : earlier.cacheFiles()) fs::remove_all(file, error);
    defaults_->remove(earlier.vimeoSelectionsKey);
}

} // namespace Quarlo
