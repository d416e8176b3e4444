// The store of what this computer keeps about its sites: one JSON document in user defaults.
#pragma once

#include "common/user_defaults.h"
#include "services/local_settings.h"

#include <memory>
#include <string>

namespace Quarlo {

class LocalSettingsStore {
public:
    LocalSettingsStore(std::shared_ptr<UserDefaults> defaults, std::string key)
        : defaults_(std::move(defaults)), key_(std::move(key)) {}

    LocalSettings load() const;
    void save(const LocalSettings& settings) const;

    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }
    const std::string& key() const { return key_; }

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::string key_;
};

} // namespace Quarlo
