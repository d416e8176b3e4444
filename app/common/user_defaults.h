// User defaults: named values that this computer keeps for the application, in an INI file of
// QSettings. Keys are taken as they are: a "/" in a key is part of its name, not a group. The
// file is read once when the first defaults of it are made; a change is kept at once for every
// defaults of that file in the process and written to the file on the core's threads, in order,
// so that the main thread never waits for the disk. The last defaults of a file to go wait
// until what was set is written. A change that cannot be written (a full disk, a folder that
// cannot be written) is told to the write-failure handler.
#pragma once

#include <QSettings>
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Quarlo {

using Bytes = std::vector<std::uint8_t>;

class UserDefaults {
public:
    // The defaults kept in `file`.
    explicit UserDefaults(const std::filesystem::path& file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    // The application's own: "defaults.ini" in the XDG config folder.
    static std::shared_ptr<UserDefaults> standard();

    bool contains(const std::string& key) const;
    QVariant value(const std::string& key) const;
    // The data value under the key; none when there is none or the value is not data.
    std::optional<Bytes> data(const std::string& key) const;

    void setValue(const std::string& key, const QVariant& value);
    void setData(const std::string& key, const Bytes& data);
    void remove(const std::string& key);

    // What is called, on a core thread, with the file, the reason and the file system's cause
    // (none when it tells none) when a change could not be written to its file: one handler for
    // every defaults of the process; none by default.
    using WriteFailureHandler =
        std::function<void(const std::filesystem::path& file, const std::string& reason, std::error_code cause)>;
    static void setWriteFailureHandler(WriteFailureHandler handler);

private:
    // The values of one file, shared by its defaults in the process.
    struct Store;
    static std::shared_ptr<Store> storeOf(const std::filesystem::path& file);
    std::shared_ptr<Store> store_;
};

} // namespace Quarlo
