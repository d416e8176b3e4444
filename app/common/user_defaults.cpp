#include "common/user_defaults.h"

#include "platform/files.h"

#include <QByteArray>
#include <QString>

namespace Quarlo {

namespace {
// QSettings reads "/" and "\" as group separators; they are kept in the key's name instead.
QString settingsKey(const std::string& key) {
    QByteArray encoded = QByteArray::fromStdString(key).toPercentEncoding(QByteArray(), "/\\");
    return QString::fromLatin1(encoded);
}
} // namespace

UserDefaults::UserDefaults(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)) {}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::make_shared<UserDefaults>(QuarloCore::configDirectory() / "defaults.ini");
}

bool UserDefaults::contains(const std::string& key) const { return settings_->contains(settingsKey(key)); }

QVariant UserDefaults::value(const std::string& key) const { return settings_->value(settingsKey(key)); }

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = stored.toByteArray();
    return Bytes(bytes.begin(), bytes.end());
}

void UserDefaults::setValue(const std::string& key, const QVariant& value) {
    settings_->setValue(settingsKey(key), value);
    settings_->sync();
}

void UserDefaults::setData(const std::string& key, const Bytes& data) {
    setValue(key, QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

void UserDefaults::remove(const std::string& key) {
    settings_->remove(settingsKey(key));
    settings_->sync();
}

} // namespace Quarlo
