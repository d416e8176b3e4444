#include "common/computer_name.h"

#include <array>
#include <fstream>
#include <unistd.h>

namespace Quarlo {

namespace {

// The value of PRETTY_HOSTNAME, with the shell quoting of the file removed.
std::optional<std::string> prettyHostName(const std::filesystem::path& machineInfo) {
    std::ifstream in(machineInfo);
    std::string line;
    const std::string key = "PRETTY_HOSTNAME=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        return value;
    }
    return std::nullopt;
}

} // namespace

std::string computerName(const std::filesystem::path& machineInfo, const std::optional<std::string>& hostName) {
    if (auto pretty = prettyHostName(machineInfo); pretty && !pretty->empty()) return *pretty;
    if (hostName && !hostName->empty()) return *hostName;
    return "Linux computer";
}

std::string computerName() {
    std::array<char, 256> buffer{};
    std::optional<std::string> host;
    if (gethostname(buffer.data(), buffer.size() - 1) == 0) host = std::string(buffer.data());
    return computerName("/etc/machine-info", host);
}

} // namespace Quarlo
