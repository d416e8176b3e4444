#include "stores/vimeo_stores.h"

#include "common/local_json.h"
#include "platform/unicode.h"
#include "stores/keychain_stores.h"

namespace Quarlo {

namespace Status = KeychainStatusCode;

std::map<std::string, VimeoSelection> DefaultsVimeoSelectionStore::readAll() const {
    std::map<std::string, VimeoSelection> all;
    const auto data = defaults_->data(key_);
    if (!data) return all;
    const auto document = parseLocalJson(*data);
    if (!document || !document->is_object()) return all;
    for (const auto& member : document->as_object())
        all[std::string(member.key())] = VimeoSelection::fromJson(member.value());
    return all;
}

VimeoSelection DefaultsVimeoSelectionStore::selection(const std::string& key) {
    auto all = readAll();
    auto found = all.find(key);
    return found == all.end() ? VimeoSelection{} : found->second;
}

void DefaultsVimeoSelectionStore::saveSelection(const VimeoSelection& selection, const std::string& key) {
    auto all = readAll();
    if (selection.isEmpty())
        all.erase(key);
    else
        all[key] = selection;
    boost::json::object object;
    for (const auto& [account, stored] : all) object[account] = stored.toJson();
    defaults_->setData(key_, localJsonData(object));
}

void DefaultsVimeoSelectionStore::removeAll() { defaults_->remove(key_); }

VimeoSelection InMemoryVimeoSelectionStore::selection(const std::string& key) {
    auto found = stored.find(key);
    return found == stored.end() ? VimeoSelection{} : found->second;
}

void InMemoryVimeoSelectionStore::saveSelection(const VimeoSelection& selection, const std::string& key) {
    stored[key] = selection;
}

std::optional<std::string> KeychainVimeoTokenStore::loadToken() {
    auto query = item_.baseQuery();
    query[Keychain::kSecReturnData] = true;
    query[Keychain::kSecMatchLimit] = std::string(Keychain::kSecMatchLimitOne);
    auto [status, result] = keychain_->copyMatching(query);
    if (status == Status::itemNotFound) return std::nullopt;
    if (status != Status::success) throw KeychainError(status);
    const Bytes* data = result ? std::get_if<Bytes>(&*result) : nullptr;
    if (!data) throw KeychainError(Status::decode);
    // Invalid bytes are replaced; the text is not trimmed.
    return QuarloCore::utf8FromScalars(QuarloCore::unicodeScalars(std::string(data->begin(), data->end())));
}

void KeychainVimeoTokenStore::saveToken(const std::string& token) {
    storeKeychainData(*keychain_, item_, Bytes(token.begin(), token.end()));
}

void KeychainVimeoTokenStore::deleteToken() { deleteKeychainItem(*keychain_, item_); }

std::optional<std::string> InMemoryVimeoTokenStore::loadToken() {
    std::lock_guard lock(mutex_);
    return stored_;
}
void InMemoryVimeoTokenStore::saveToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    stored_ = token;
}
void InMemoryVimeoTokenStore::deleteToken() {
    std::lock_guard lock(mutex_);
    stored_.reset();
}

} // namespace Quarlo
