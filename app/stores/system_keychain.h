// The live keychain: the Secret Service (gnome-keyring or another provider) through libsecret.
// Each item is a secret with the attributes service and account in the default collection;
// its protection is kept in two more attributes.
#pragma once

#include "services/keychain.h"
#include "stores/user_presence.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Quarlo {

class SystemKeychain : public KeychainBackend {
public:
    // `prompt` is asked before every read of an item made with user presence.
    explicit SystemKeychain(std::shared_ptr<UserPresencePrompt> prompt);

    std::pair<KeychainStatus, std::optional<KeychainValue>> copyMatching(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainQuery& attributes) override;
    KeychainStatus update(const KeychainQuery& query, const KeychainQuery& changes) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    // How many calls came from the application's main thread, which must never wait for the
    // keyring (the tests of the keychain itself make such calls).
    static int mainThreadCalls();

    // For tests: a stall of this process's writes of an item's data. `beforeWrite` runs between
    // the search that finds the item and the write, with a function that waits until the
    // operation's time is up; `beforeReadBack` runs after a write that was given up on, before
    // the item is read back to learn what the write did.
    struct WriteStall {
        std::function<void(const std::function<void()>& waitForDeadline)> beforeWrite;
        std::function<void()> beforeReadBack;
    };
    static void setWriteStall(std::optional<WriteStall> stall);

private:
    std::shared_ptr<UserPresencePrompt> prompt_;
    std::mutex mutex_; // not held while the user is asked
};

} // namespace Quarlo
