#include "stores/local_settings_store.h"

#include "common/local_json.h"

namespace Quarlo {

LocalSettings LocalSettingsStore::load() const {
    const auto data = defaults_->data(key_);
    if (!data) return LocalSettings();
    const auto document = parseLocalJson(*data);
    if (!document) return LocalSettings();
    return LocalSettings::fromJson(*document);
}

void LocalSettingsStore::save(const LocalSettings& settings) const {
    Bytes data;
    try {
        data = localJsonData(settings.toJson());
    } catch (const std::exception&) {
        return; // nothing is written; the stored document stays
    }
    defaults_->setData(key_, data);
}

} // namespace Quarlo
