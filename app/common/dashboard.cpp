#include "common/dashboard.h"

#include "platform/json.h"

#include <boost/json.hpp>

#include <cstdio>

namespace Quarlo {

const std::vector<DailyTokenMode>& allDailyTokenModes() {
    static const std::vector<DailyTokenMode> all{DailyTokenMode::managedByQuarlo, DailyTokenMode::madeByHand};
    return all;
}

const std::vector<TokenPermission>& TokenPermission::all() {
    using S = Scope;
    using L = Level;
    static const std::vector<TokenPermission> all{
        {S::account, "Account Settings", L::read, "c1fde68c7bcc44588cbb6ddbc16d6480"},
        {S::account, "Workers R2 Storage", L::edit, "bf7481a1826f439697cb59a20b22293e"},
        {S::account, "Workers Scripts", L::edit, "e086da7e2179491d91ee5f35b3ca210a"},
        {S::account, "Workers KV Storage", L::edit, "f7f0eda5697f475c90846e879bab8666"},
        {S::account, "Account API Tokens", L::edit, "5bc3f8b21c554832afc660159ab75fa4"},
        {S::zone, "Zone", L::read, "c8fed203ed3043cba015a93ad1616f1f"},
        {S::zone, "DNS", L::read, "82e64a83756745bbbb1c9c2701bf816b"},
        {S::zone, "Workers Routes", L::edit, "28f4b596e7d643029c524985477ae49a"},
        {S::zone, "Zone WAF", L::edit, "fb6778dc191143babbfaa57993f1d275"},
        {S::zone, "Cache Settings", L::edit, "cache_settings"},
        {S::zone, "Cache Purge", L::purge, "e17beae8b8cb423a99b1730f21238bed"},
    };
    return all;
}

std::string_view toString(TokenPermission::Level level) {
    switch (level) {
    case TokenPermission::Level::read: return "read";
    case TokenPermission::Level::edit: return "edit";
    case TokenPermission::Level::purge: return "purge";
    }
    return "read";
}

namespace Dashboard {

const std::string_view base = "https://dash.cloudflare.com/";
const std::string_view queryValueCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

std::string percentEncodedQueryValue(std::string_view text) {
    std::string encoded;
    for (const unsigned char byte : text) {
        if (queryValueCharacters.find(static_cast<char>(byte)) != std::string_view::npos) {
            encoded += static_cast<char>(byte);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            encoded += hex;
        }
    }
    return encoded;
}

std::vector<TokenPermission> permissions(DailyTokenMode mode) {
    std::vector<TokenPermission> rows;
    for (const auto& row : TokenPermission::all())
        if (mode == DailyTokenMode::managedByQuarlo || row.group != "Account API Tokens") rows.push_back(row);
    return rows;
}

const std::string& signUp() {
    static const std::string address = std::string(base) + "sign-up";
    return address;
}

const std::string& addSite() {
    static const std::string address = std::string(base) + "?to=/:account/add-site";
    return address;
}

const std::string& registerDomain() {
    static const std::string address = std::string(base) + "?to=/:account/domains/register";
    return address;
}

std::string r2Overview(const std::optional<std::string>& accountID) {
    if (!accountID) return std::string(base) + "?to=/:account" + "/r2/overview";
    return std::string(base) + *accountID + "/r2/overview";
}

std::string customRules(std::string_view accountID, std::string_view zone) {
    return std::string(base) + std::string(accountID) + "/" + std::string(zone) + "/security/waf/custom-rules";
}

std::string permissionKeysJson(DailyTokenMode mode) {
    boost::json::array keys;
    for (const auto& row : permissions(mode))
        keys.push_back(boost::json::object{{"key", row.formKey}, {"type", toString(row.level)}});
    return QuarloCore::writeJson(keys);
}

std::string accountTokenTemplate(DailyTokenMode mode) {
    return std::string(base) + "?to=/:account/api-tokens" +
           "&permissionGroupKeys=" + percentEncodedQueryValue(permissionKeysJson(mode)) +
           "&name=" + percentEncodedQueryValue("Quarlo setup");
}

std::string r2TokenCreation(std::string_view accountID, std::string_view name) {
    return std::string(base) + "?to=/" + std::string(accountID) + "/r2/api-tokens/create" +
           "&type=account&name=" + percentEncodedQueryValue(name) + "&permission=object-write";
}

} // namespace Dashboard

} // namespace Quarlo
