// User defaults: named values that this computer keeps for the application, in an INI file of
// QSettings. Keys are taken as they are: a "/" in a key is part of its name, not a group.
#pragma once

#include <QSettings>
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

using Bytes = std::vector<std::uint8_t>;

class UserDefaults {
public:
    // The defaults kept in `file`.
    explicit UserDefaults(const std::filesystem::path& file);
    // The application's own: "defaults.ini" in the XDG config folder.
    static std::shared_ptr<UserDefaults> standard();

    bool contains(const std::string& key) const;
    QVariant value(const std::string& key) const;
    // The data value under the key; none when there is none or the value is not data.
    std::optional<Bytes> data(const std::string& key) const;

    void setValue(const std::string& key, const QVariant& value);
    void setData(const std::string& key, const Bytes& data);
    void remove(const std::string& key);

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace Quarlo
