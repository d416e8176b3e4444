// The move of the earlier single-site setup into the per-site layout, at every launch, without
// asking the user anything.
#pragma once

#include "common/user_defaults.h"
#include "services/keychain.h"
#include "services/site_storage.h"
#include "stores/local_settings_store.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Quarlo {

class SiteMigration {
public:
    // The result of moving one keychain item.
    struct ItemOutcome {
        enum class Kind { moved, absent, replaced, kept };
        Kind kind = Kind::absent;
        KeychainStatus status = 0; // for kept
        bool operator==(const ItemOutcome&) const = default;
        // "moved", "absent", "replaced", "kept (" + status + ")".
        std::string text() const;
    };

    SiteMigration(std::shared_ptr<KeychainBackend> keychain, std::shared_ptr<UserDefaults> defaults,
                  std::filesystem::path appCaches)
        : keychain_(std::move(keychain)), defaults_(std::move(defaults)), appCaches_(std::move(appCaches)) {}

    // Loads the settings, migrates, saves when anything changed; never fails.
    LocalSettings run(const LocalSettingsStore& store) const;
    // Deletes the earlier keychain items, cache entries and defaults key; never fails.
    void removeEarlierItems() const;

    // The earlier layout: unsuffixed accounts, the caches folder itself, "vimeoSelections".
    SiteStorage earlierStorage() const;
    // Moves everything; whether every keychain item was dealt with.
    bool moveItems(const SiteStorage& from, const SiteStorage& to) const;
    ItemOutcome moveKeychainItem(const std::string& service, const std::string& from, const std::string& to) const;
    // Moves `from` to `to` when nothing is there; deletes `from` when `to` exists; keeps it,
    // and logs why, when the move fails.
    static void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);
    void moveDefaultsValue(const std::string& from, const std::string& to) const;

private:
    std::shared_ptr<KeychainBackend> keychain_;
    std::shared_ptr<UserDefaults> defaults_;
    std::filesystem::path appCaches_;
};

} // namespace Quarlo
