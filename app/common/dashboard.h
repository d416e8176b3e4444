// Deep links into the Cloudflare dashboard for the setup tasks that the API cannot do, and the
// permissions of the Account API Token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

// Whether the application makes each computer's R2 token itself.
enum class DailyTokenMode { managedByQuarlo, madeByHand };

const std::vector<DailyTokenMode>& allDailyTokenModes();

struct TokenPermission {
    enum class Scope { account, zone };
    enum class Level { read, edit, purge };

    Scope scope;
    std::string group;
    Level level;
    std::string formKey;
    bool operator==(const TokenPermission&) const = default;

    static const std::vector<TokenPermission>& all();
};

// "read", "edit", "purge".
std::string_view toString(TokenPermission::Level level);

namespace Dashboard {

// The dashboard's address, "https://dash.cloudflare.com/".
extern const std::string_view base;
// The unreserved characters of RFC 3986.
extern const std::string_view queryValueCharacters;

// Every other byte of the UTF-8 text becomes "%" and two upper-case hexadecimal digits.
std::string percentEncodedQueryValue(std::string_view text);

std::vector<TokenPermission> permissions(DailyTokenMode mode);
const std::string& signUp();
const std::string& addSite();
const std::string& registerDomain();
std::string r2Overview(const std::optional<std::string>& accountID);
std::string customRules(std::string_view accountID, std::string_view zone);
std::string accountTokenTemplate(DailyTokenMode mode);
std::string r2TokenCreation(std::string_view accountID, std::string_view name);
// The compact JSON of the template's permission keys, each {"key":…,"type":…}.
std::string permissionKeysJson(DailyTokenMode mode);

} // namespace Dashboard

} // namespace Quarlo
