#include "services/setup_service.h"

#include "common/text.h"

#include <QCoreApplication>

#include <algorithm>

namespace Quarlo {

std::optional<CloudflareZone> zoneOfHostname(const Hostname& host, const std::vector<CloudflareZone>& zones) {
    const auto& name = host.name();
    std::optional<CloudflareZone> best;
    for (const auto& zone : zones) {
        std::string zoneName = zone.name;
        std::transform(zoneName.begin(), zoneName.end(), zoneName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool fits = zoneName == name || (name.size() > zoneName.size() && name.ends_with(zoneName) &&
                                               name[name.size() - zoneName.size() - 1] == '.');
        if (fits && (!best || zone.name.size() > best->name.size())) best = zone;
    }
    return best;
}

void sortTokens(std::vector<QuarloToken>& tokens) {
    std::stable_sort(tokens.begin(), tokens.end(), [](const QuarloToken& a, const QuarloToken& b) {
        if (a.issued && b.issued) return *a.issued < *b.issued;
        return a.issued.has_value() && !b.issued.has_value();
    });
}

std::string tokenDisplayName(const std::string& name, ProductTokenKind kind) {
    if (kind == ProductTokenKind::mac) return name;
    return tr("Invite %@").replace(QStringLiteral("%@"), QString::fromStdString(name)).toStdString();
}

} // namespace Quarlo
