// This computer's name, as the other computers of a site see it in batch runs and token names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Quarlo {

// The pretty host name of the system configuration ("PRETTY_HOSTNAME" in /etc/machine-info),
// else the host name; "Linux computer" when both are absent or empty. Read afresh at each call.
std::string computerName();

// The same from the given sources: the machine-info file and the host name (none when the
// system gives none).
std::string computerName(const std::filesystem::path& machineInfo, const std::optional<std::string>& hostName);

} // namespace Quarlo
