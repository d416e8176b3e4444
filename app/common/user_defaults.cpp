#include "common/user_defaults.h"

#include "platform/files.h"
#include "platform/post_relay.h"
#include "platform/tasks.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/post.hpp>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <unistd.h>

namespace Quarlo {

namespace {
// QSettings reads "/" and "\" as group separators; they are kept in the key's name instead,
// encoded, and "%" with them so that the name reads back as it was. QSettings escapes the rest of
// the key itself in the file: "Last Update Check" is written "Last%20Update%20Check".
QString settingsKey(const std::string& key) {
    QString encoded;
    for (const QChar c : QString::fromStdString(key)) {
        if (c == QLatin1Char('%'))
            encoded += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            encoded += QStringLiteral("%2F");
        else if (c == QLatin1Char('\\'))
            encoded += QStringLiteral("%5C");
        else
            encoded += c;
    }
    return encoded;
}

// The key of a name that earlier versions kept with every byte outside letters, digits and
// "-._~" percent-encoded ("Last%20Update%20Check" for "Last Update Check", which the file then
// held encoded twice); a key of this version decodes to its own name too.
QString keyOfStoredName(const QString& stored) {
    return settingsKey(QByteArray::fromPercentEncoding(stored.toUtf8()).toStdString());
}

std::mutex failureMutex;
UserDefaults::WriteFailureHandler& failureHandler() {
    static auto* handler = new UserDefaults::WriteFailureHandler;
    return *handler;
}

// Why `file` cannot be written, as the file system tells it: the file or its folder may not be
// written, a file stands in the folder's place, or the disk has no space left; none when it
// tells no cause.
std::error_code writeFailureCause(const std::filesystem::path& file) {
    std::error_code ignored;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (std::filesystem::exists(file, ignored)) {
        if (::access(file.c_str(), W_OK) != 0) return {errno, std::generic_category()};
    } else if (!std::filesystem::is_directory(folder, ignored)) {
        if (std::filesystem::exists(folder, ignored)) return std::make_error_code(std::errc::not_a_directory);
    } else if (::access(folder.c_str(), W_OK) != 0) {
        return {errno, std::generic_category()};
    }
    const auto space = std::filesystem::space(std::filesystem::is_directory(folder, ignored) ? folder : ".", ignored);
    if (!ignored && space.available == 0) return std::make_error_code(std::errc::no_space_on_device);
    return {};
}

// Tells the handler that `settings` could not write its file.
void reportFailure(const QSettings& settings) {
    const bool format = settings.status() == QSettings::FormatError;
    const std::string reason = format ? "the file is not in the settings format" : "the file cannot be written";
    const std::filesystem::path file = settings.fileName().toStdString();
    const std::error_code cause = format ? std::error_code() : writeFailureCause(file);
    UserDefaults::WriteFailureHandler handler;
    {
        std::lock_guard lock(failureMutex);
        handler = failureHandler();
    }
    if (handler) handler(file, reason, cause);
}
} // namespace

// The values of a file, under a lock that only the threads using them take (the main thread,
// as a rule) and that is never held for the disk: each change is written on a strand of the
// core pool, handed there through the relay, in the order the values changed.
struct UserDefaults::Store {
    explicit Store(const std::filesystem::path& path) : file(QString::fromStdString(path.string())) {
        const QSettings settings(file, QSettings::IniFormat);
        std::vector<std::pair<QString, QString>> renamed;
        for (const QString& stored : settings.allKeys()) {
            const QString key = keyOfStoredName(stored);
            // A key of this version wins over the earlier name of the same key.
            if (key == stored || !values.contains(key)) values[key] = settings.value(stored);
            if (key != stored) renamed.emplace_back(stored, key);
        }
        if (renamed.empty()) return;
        // The earlier names give way to this version's in the file, as a change would write them.
        wrote = true;
        QuarloCore::postOrRelay(
            [strand = writes, file = file, renamed = std::move(renamed), values = values]() mutable {
                boost::asio::post(strand,
                                  [file = std::move(file), renamed = std::move(renamed), values = std::move(values)] {
                                      QSettings settings(file, QSettings::IniFormat);
                                      for (const auto& [stored, key] : renamed) {
                                          settings.remove(stored);
                                          settings.setValue(key, values.at(key));
                                      }
                                      settings.sync();
                                      if (settings.status() != QSettings::NoError) reportFailure(settings);
                                  });
            });
    }
    ~Store() {
        if (!wrote) return;
        std::promise<void> written;
        auto done = written.get_future();
        QuarloCore::postOrRelay(
            [strand = writes, &written] { boost::asio::post(strand, [&written] { written.set_value(); }); });
        done.wait();
    }
    std::optional<QVariant> value(const QString& key) const {
        std::lock_guard lock(mutex);
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    // Keeps `value` under `key`, or removes the key without one, and writes it.
    void change(const QString& key, std::optional<QVariant> value) {
        std::lock_guard lock(mutex);
        if (value)
            values[key] = *value;
        else
            values.erase(key);
        wrote = true;
        QuarloCore::postOrRelay([strand = writes, file = file, key, value = std::move(value)]() mutable {
            boost::asio::post(strand, [file = std::move(file), key = std::move(key), value = std::move(value)] {
                QSettings settings(file, QSettings::IniFormat);
                if (value)
                    settings.setValue(key, *value);
                else
                    settings.remove(key);
                settings.sync();
                if (settings.status() != QSettings::NoError) reportFailure(settings);
            });
        });
    }

    const QString file;
    const boost::asio::any_io_executor writes = QuarloCore::newStrand();
    mutable std::mutex mutex;
    std::map<QString, QVariant> values;
    bool wrote = false;
};

std::shared_ptr<UserDefaults::Store> UserDefaults::storeOf(const std::filesystem::path& file) {
    static std::mutex mutex;
    static auto* stores = new std::map<std::filesystem::path, std::weak_ptr<Store>>;
    const auto path = std::filesystem::absolute(file).lexically_normal();
    std::lock_guard lock(mutex);
    std::erase_if(*stores, [](const auto& entry) { return entry.second.expired(); });
    auto& kept = (*stores)[path];
    if (auto store = kept.lock()) return store;
    auto store = std::make_shared<Store>(path);
    kept = store;
    return store;
}

UserDefaults::UserDefaults(const std::filesystem::path& file) : store_(storeOf(file)) {}

void UserDefaults::setWriteFailureHandler(WriteFailureHandler handler) {
    std::lock_guard lock(failureMutex);
    failureHandler() = std::move(handler);
}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::make_shared<UserDefaults>(QuarloCore::configDirectory() / "defaults.ini");
}

bool UserDefaults::contains(const std::string& key) const { return store_->value(settingsKey(key)).has_value(); }

QVariant UserDefaults::value(const std::string& key) const {
    return store_->value(settingsKey(key)).value_or(QVariant());
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = stored.toByteArray();
    return Bytes(bytes.begin(), bytes.end());
}

void UserDefaults::setValue(const std::string& key, const QVariant& value) { store_->change(settingsKey(key), value); }

void UserDefaults::setData(const std::string& key, const Bytes& data) {
    setValue(key, QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

void UserDefaults::remove(const std::string& key) { store_->change(settingsKey(key), std::nullopt); }

} // namespace Quarlo
