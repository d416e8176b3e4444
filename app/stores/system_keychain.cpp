#include "stores/system_keychain.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <libsecret/secret.h>
#include <string>
#include <thread>

namespace Quarlo {

using namespace Keychain;
namespace Status = KeychainStatusCode;

namespace {

constexpr const char* serviceAttribute = "service";
constexpr const char* accountAttribute = "account";
constexpr const char* accessibleAttribute = "accessible";
constexpr const char* presenceAttribute = "user-presence";

const SecretSchema* schema() {
    static const SecretSchema value = {"com.zd41.quarlo.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {accessibleAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {presenceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

std::atomic<int> callsOnMainThread{0};

// A call of the keyring waits as long as the Secret Service takes, so the application's main
// thread must not make one; they are counted.
void noteCaller() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) ++callsOnMainThread;
}

// The time the Secret Service has for the calls of one keychain operation, the user's answers to
// prompts not counted. D-Bus alone would wait 25 s for each unanswered message, and an operation
// sends several; a keyring that answers at all does so in milliseconds (a daemon that the bus
// starts on the first call in about a second).
constexpr std::chrono::seconds answerLimit{5};

// A cancellable that the operation's calls take and that is cancelled once the limit has passed
// while it runs; it stands still while the user is asked.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()), until_(Clock::now() + answerLimit), watcher_([this] { watch(); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // Waits until the time is up and the calls are cancelled.
    void waitUntilPassed() {
        std::unique_lock lock(mutex_);
        passedChanged_.wait(lock, [this] { return passed_; });
    }

    // While the user answers a prompt, the time does not count.
    void pause() {
        std::lock_guard lock(mutex_);
        left_ = until_ - Clock::now();
        paused_ = true;
    }
    void resume() {
        {
            std::lock_guard lock(mutex_);
            until_ = Clock::now() + left_;
            paused_ = false;
        }
        changed_.notify_one();
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (paused_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, until_) == std::cv_status::timeout && !paused_ && !ended_ &&
                       Clock::now() >= until_) {
                g_cancellable_cancel(cancellable_);
                passed_ = true;
                passedChanged_.notify_all();
                return;
            }
        }
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable passedChanged_;
    Clock::time_point until_;
    Clock::duration left_{};
    bool paused_ = false;
    bool ended_ = false;
    bool passed_ = false;
    std::thread watcher_;
};

std::mutex stallMutex;
std::optional<SystemKeychain::WriteStall>& writeStall() {
    static std::optional<SystemKeychain::WriteStall> stall;
    return stall;
}

void stallBeforeWrite(Deadline& deadline) {
    std::function<void(const std::function<void()>&)> stall;
    {
        std::lock_guard lock(stallMutex);
        if (writeStall()) stall = writeStall()->beforeWrite;
    }
    if (stall) stall([&deadline] { deadline.waitUntilPassed(); });
}

void stallBeforeReadBack() {
    std::function<void()> stall;
    {
        std::lock_guard lock(stallMutex);
        if (writeStall()) stall = writeStall()->beforeReadBack;
    }
    if (stall) stall();
}

// The one mapping of the Secret Service's outcomes onto keychain status codes.
KeychainStatus statusOf(const GError* error) {
    if (!error) return Status::success;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return Status::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return Status::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return Status::duplicateItem;
        case SECRET_ERROR_PROTOCOL: return Status::decode;
        default: return Status::internalComponent;
        }
    }
    // Only the deadline cancels a call: the Secret Service did not answer in time.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return Status::notAvailable;
    return Status::internalComponent;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
};

template <class T>
const T* entry(const KeychainQuery& query, const char* key) {
    auto found = query.find(key);
    return found == query.end() ? nullptr : std::get_if<T>(&found->second);
}

bool flag(const KeychainQuery& query, const char* key) {
    const bool* value = entry<bool>(query, key);
    return value && *value;
}

// The item named by a query: generic password with a service and an account.
struct Target {
    std::string service;
    std::string account;
};

std::optional<Target> targetOf(const KeychainQuery& query) {
    const auto* itemClass = entry<std::string>(query, kSecClass);
    const auto* service = entry<std::string>(query, kSecAttrService);
    const auto* account = entry<std::string>(query, kSecAttrAccount);
    if (!itemClass || *itemClass != kSecClassGenericPassword || !service || !account) return std::nullopt;
    return Target{*service, *account};
}

bool interactionAllowed(const KeychainQuery& query) {
    const auto* context = entry<AuthenticationContext>(query, kSecUseAuthenticationContext);
    return !context || !context->interactionNotAllowed;
}

struct Service {
    SecretService* service = nullptr;
    ~Service() {
        if (service) g_object_unref(service);
    }
};

struct Items {
    GList* list = nullptr;
    ~Items() { g_list_free_full(list, g_object_unref); }
    SecretItem* first() const { return list ? SECRET_ITEM(list->data) : nullptr; }
};

struct Table {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~Table() { g_hash_table_unref(table); }
    void set(const char* key, const std::string& value) {
        g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
    }
};

KeychainStatus connect(Service& service, const Deadline& deadline) {
    ErrorHolder error;
    // Without a session bus there is no Secret Service to ask; say so rather than "not available".
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), error.out());
    if (!bus)
        return g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Status::notAvailable
                                                                              : Status::noSessionBus;
    g_object_unref(bus);
    service.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error.out());
    return service.service ? Status::success : (error.error ? statusOf(error.error) : Status::notAvailable);
}

// The items of (service, account), locked or not.
KeychainStatus search(Service& service, const Target& target, const Deadline& deadline, Items& items) {
    Table attributes;
    attributes.set(serviceAttribute, target.service);
    attributes.set(accountAttribute, target.account);
    ErrorHolder error;
    g_list_free_full(items.list, g_object_unref);
    items.list = secret_service_search_sync(service.service, schema(), attributes.table, SECRET_SEARCH_ALL,
                                            deadline.cancellable(), error.out());
    if (error.error) return statusOf(error.error);
    return items.list ? Status::success : Status::itemNotFound;
}

// Unlocks the objects (items or collections) through the Secret Service, which shows the
// desktop's own prompt for the keyring's password; the time the user takes does not count.
// A prompt that the user dismissed leaves them locked: userCanceled.
KeychainStatus unlock(Service& service, GList* objects, Deadline& deadline) {
    ErrorHolder error;
    GList* unlocked = nullptr;
    deadline.pause();
    // The prompt waits for the user, so this call has no deadline of its own; the service
    // answered the calls just before it.
    const int count = secret_service_unlock_sync(service.service, objects, nullptr, &unlocked, error.out());
    deadline.resume();
    g_list_free_full(unlocked, g_object_unref);
    if (error.error) return statusOf(error.error);
    return count > 0 ? Status::success : Status::userCanceled;
}

struct Collection {
    SecretCollection* collection = nullptr;
    ~Collection() {
        if (collection) g_object_unref(collection);
    }
};

// Finds the items of (service, account). A locked keyring hides what it holds from a search,
// so when nothing is found in a locked default collection, or `unlockFound` asks for the found
// items themselves, the keyring is unlocked first when interaction is allowed (the user is
// asked), and the search runs again; without interaction a locked keyring gives
// interactionNotAllowed.
KeychainStatus findItems(Service& service, const Target& target, bool allowed, bool unlockFound, Deadline& deadline,
                         Items& items) {
    auto status = search(service, target, deadline, items);
    if (status == Status::success) {
        bool locked = false;
        for (GList* node = items.list; node; node = node->next)
            locked = locked || secret_item_get_locked(SECRET_ITEM(node->data));
        if (!locked || !unlockFound) return status;
        if (!allowed) return Status::interactionNotAllowed;
        if (auto unlocked = unlock(service, items.list, deadline); unlocked != Status::success) return unlocked;
        return search(service, target, deadline, items);
    }
    if (status != Status::itemNotFound) return status;
    ErrorHolder error;
    Collection collection;
    collection.collection = secret_collection_for_alias_sync(
        service.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), error.out());
    if (error.error) return statusOf(error.error);
    if (!collection.collection || !secret_collection_get_locked(collection.collection)) return Status::itemNotFound;
    if (!allowed) return Status::interactionNotAllowed;
    GList* objects = g_list_append(nullptr, collection.collection);
    const auto unlocked = unlock(service, objects, deadline);
    g_list_free(objects);
    if (unlocked != Status::success) return unlocked;
    return search(service, target, deadline, items);
}

std::string attribute(SecretItem* item, const char* name) {
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    std::string text = value ? value : "";
    g_hash_table_unref(attributes);
    return text;
}

KeychainAttributes attributesOf(SecretItem* item) {
    KeychainAttributes result;
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iterator;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes);
    while (g_hash_table_iter_next(&iterator, &key, &value))
        result[static_cast<const char*>(key)] = static_cast<const char*>(value);
    g_hash_table_unref(attributes);
    return result;
}

SecretValue* secretValue(const Bytes& data) {
    return secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                            "application/octet-stream");
}

// Whether the deadline cut the call short: its message may have reached the Secret Service,
// which then still acts on it.
bool givenUp(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// The outcome of a write of `data` to the item of `target` that was given up on: read back with
// a deadline of its own. The read follows the write on the same connection, which delivers in
// order, so an answer tells what the write did: success when the item holds the data,
// notAvailable when it does not; outcomeUnknown when the read gets no answer either.
KeychainStatus settledWrite(Service& service, const Target& target, const Bytes& data) {
    stallBeforeReadBack();
    Deadline deadline;
    Items items;
    const auto found = search(service, target, deadline, items);
    if (found == Status::itemNotFound) return Status::notAvailable;
    if (found != Status::success) return Status::outcomeUnknown;
    ErrorHolder error;
    SecretItem* item = items.first();
    if (!secret_item_load_secret_sync(item, deadline.cancellable(), error.out())) return Status::outcomeUnknown;
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return Status::outcomeUnknown;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    const bool holds = Bytes(bytes, bytes + length) == data;
    secret_value_unref(value);
    return holds ? Status::success : Status::notAvailable;
}

} // namespace

SystemKeychain::SystemKeychain(std::shared_ptr<UserPresencePrompt> prompt) : prompt_(std::move(prompt)) {}

int SystemKeychain::mainThreadCalls() { return callsOnMainThread; }

void SystemKeychain::setWriteStall(std::optional<WriteStall> stall) {
    std::lock_guard lock(stallMutex);
    writeStall() = std::move(stall);
}

std::pair<KeychainStatus, std::optional<KeychainValue>> SystemKeychain::copyMatching(const KeychainQuery& query) {
    noteCaller();
    const auto target = targetOf(query);
    if (!target) return {Status::param, std::nullopt};
    const bool allowed = interactionAllowed(query);
    const bool wantsData = flag(query, kSecReturnData);
    const bool wantsAttributes = flag(query, kSecReturnAttributes);

    std::unique_lock lock(mutex_);
    Deadline deadline;
    Service service;
    if (auto status = connect(service, deadline); status != Status::success) return {status, std::nullopt};
    Items items;
    if (auto status = findItems(service, *target, allowed, wantsData, deadline, items); status != Status::success)
        return {status, std::nullopt};
    SecretItem* item = items.first();
    if (!wantsData) {
        if (wantsAttributes) return {Status::success, KeychainValue(attributesOf(item))};
        return {Status::success, std::nullopt};
    }
    if (attribute(item, presenceAttribute) == "true") {
        if (!allowed) return {Status::interactionNotAllowed, std::nullopt};
        const auto* context = entry<AuthenticationContext>(query, kSecUseAuthenticationContext);
        const std::string reason = context ? context->localizedReason : std::string();
        lock.unlock();
        deadline.pause();
        if (!prompt_ || !prompt_->confirm(reason)) return {Status::userCanceled, std::nullopt};
        deadline.resume();
        lock.lock();
    }
    ErrorHolder error;
    bool loaded = secret_item_load_secret_sync(item, deadline.cancellable(), error.out());
    // The item's own state can lag behind its keyring's, which was locked in the meantime.
    if (!loaded && allowed && g_error_matches(error.error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        if (auto status = unlock(service, items.list, deadline); status != Status::success)
            return {status, std::nullopt};
        loaded = secret_item_load_secret_sync(item, deadline.cancellable(), error.out());
    }
    if (!loaded) return {statusOf(error.error), std::nullopt};
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return {Status::decode, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Bytes data(bytes, bytes + length);
    secret_value_unref(value);
    return {Status::success, KeychainValue(std::move(data))};
}

KeychainStatus SystemKeychain::add(const KeychainQuery& attributes) {
    noteCaller();
    const auto target = targetOf(attributes);
    const auto* data = entry<Bytes>(attributes, kSecValueData);
    if (!target || !data) return Status::param;
    std::string accessible = kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
    bool presence = false;
    if (const auto* value = entry<std::string>(attributes, kSecAttrAccessible)) accessible = *value;
    if (const auto* control = entry<AccessControl>(attributes, kSecAttrAccessControl)) {
        accessible = control->accessible;
        presence = control->userPresence;
    }

    std::lock_guard lock(mutex_);
    Deadline deadline;
    Service service;
    if (auto status = connect(service, deadline); status != Status::success) return status;
    Items existing;
    const auto found = findItems(service, *target, true, false, deadline, existing);
    if (found == Status::success) return Status::duplicateItem;
    if (found != Status::itemNotFound) return found;

    Table table;
    table.set(serviceAttribute, target->service);
    table.set(accountAttribute, target->account);
    table.set(accessibleAttribute, accessible);
    table.set(presenceAttribute, presence ? "true" : "false");
    const std::string label = target->service + " " + target->account;
    SecretValue* value = secretValue(*data);
    ErrorHolder error;
    stallBeforeWrite(deadline);
    const bool stored = secret_password_storev_binary_sync(schema(), table.table, SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), value, deadline.cancellable(), error.out());
    secret_value_unref(value);
    if (!stored && givenUp(error.error)) return settledWrite(service, *target, *data);
    return stored ? Status::success : statusOf(error.error);
}

KeychainStatus SystemKeychain::update(const KeychainQuery& query, const KeychainQuery& changes) {
    noteCaller();
    const auto target = targetOf(query);
    if (!target) return Status::param;
    const bool allowed = interactionAllowed(query);
    const auto* newAccount = entry<std::string>(changes, kSecAttrAccount);
    const auto* newData = entry<Bytes>(changes, kSecValueData);

    std::lock_guard lock(mutex_);
    Deadline deadline;
    Service service;
    if (auto status = connect(service, deadline); status != Status::success) return status;
    Items items;
    if (auto status = findItems(service, *target, allowed, true, deadline, items); status != Status::success)
        return status;
    if (newAccount && *newAccount != target->account) {
        Items clash;
        const auto found = search(service, Target{target->service, *newAccount}, deadline, clash);
        if (found == Status::success) return Status::duplicateItem;
        if (found != Status::itemNotFound) return found;
    }
    for (GList* node = items.list; node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        if (secret_item_get_locked(item)) return allowed ? Status::userCanceled : Status::interactionNotAllowed;
        ErrorHolder error;
        if (newData) {
            SecretValue* value = secretValue(*newData);
            stallBeforeWrite(deadline);
            const bool set = secret_item_set_secret_sync(item, value, deadline.cancellable(), error.out());
            secret_value_unref(value);
            if (!set && givenUp(error.error)) {
                const auto settled = settledWrite(service, *target, *newData);
                if (settled != Status::success) return settled;
            } else if (!set) {
                return statusOf(error.error);
            }
        }
        if (newAccount) {
            Table table;
            for (const auto& [name, value] : attributesOf(item)) table.set(name.c_str(), value);
            table.set(accountAttribute, *newAccount);
            if (!secret_item_set_attributes_sync(item, schema(), table.table, deadline.cancellable(), error.out()))
                return statusOf(error.error);
            const std::string label = target->service + " " + *newAccount;
            if (!secret_item_set_label_sync(item, label.c_str(), deadline.cancellable(), error.out()))
                return statusOf(error.error);
        }
    }
    return Status::success;
}

KeychainStatus SystemKeychain::remove(const KeychainQuery& query) {
    noteCaller();
    const auto target = targetOf(query);
    if (!target) return Status::param;
    std::lock_guard lock(mutex_);
    Deadline deadline;
    Service service;
    if (auto status = connect(service, deadline); status != Status::success) return status;
    Items items;
    if (auto status = findItems(service, *target, interactionAllowed(query), true, deadline, items);
        status != Status::success)
        return status;
    for (GList* node = items.list; node; node = node->next) {
        ErrorHolder error;
        if (!secret_item_delete_sync(SECRET_ITEM(node->data), deadline.cancellable(), error.out()))
            return statusOf(error.error);
    }
    return Status::success;
}

} // namespace Quarlo
