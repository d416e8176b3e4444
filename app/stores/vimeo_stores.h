// The user-defaults, keychain and in-memory stores of a site's Vimeo selections and token.
#pragma once

#include "common/user_defaults.h"
#include "services/keychain.h"
#include "services/vimeo_stores.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Quarlo {

class DefaultsVimeoSelectionStore : public VimeoSelectionStore {
public:
    DefaultsVimeoSelectionStore(std::shared_ptr<UserDefaults> defaults, std::string key)
        : defaults_(std::move(defaults)), key_(std::move(key)) {}
    VimeoSelection selection(const std::string& key) override;
    // An empty selection forgets the key's entry.
    void saveSelection(const VimeoSelection& selection, const std::string& key) override;
    void removeAll() override;
    // Every stored selection; none when the stored value is missing or unreadable.
    std::map<std::string, VimeoSelection> readAll() const;

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::string key_;
};

class InMemoryVimeoSelectionStore : public VimeoSelectionStore {
public:
    VimeoSelection selection(const std::string& key) override;
    void saveSelection(const VimeoSelection& selection, const std::string& key) override;
    void removeAll() override { stored.clear(); }
    std::map<std::string, VimeoSelection> stored;
};

class KeychainVimeoTokenStore : public VimeoTokenStore {
public:
    KeychainVimeoTokenStore(KeychainItem item, std::shared_ptr<KeychainBackend> keychain)
        : item_(std::move(item)), keychain_(std::move(keychain)) {}
    bool mayWait() const override { return true; }
    std::optional<std::string> loadToken() override;
    void saveToken(const std::string& token) override;
    void deleteToken() override;

private:
    KeychainItem item_;
    std::shared_ptr<KeychainBackend> keychain_;
};

class InMemoryVimeoTokenStore : public VimeoTokenStore {
public:
    std::optional<std::string> loadToken() override;
    void saveToken(const std::string& token) override;
    void deleteToken() override;

private:
    std::mutex mutex_;
    std::optional<std::string> stored_;
};

} // namespace Quarlo
