#include "services/site_stores.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

const std::vector<SetupTokenPurpose>& allSetupTokenPurposes() {
    static const std::vector<SetupTokenPurpose> all{
        SetupTokenPurpose::setUp,      SetupTokenPurpose::checkSite,       SetupTokenPurpose::invite,
        SetupTokenPurpose::listTokens, SetupTokenPurpose::revokeToken,     SetupTokenPurpose::removeMac,
        SetupTokenPurpose::purgeCache, SetupTokenPurpose::changeOtherSites};
    return all;
}

std::string reason(SetupTokenPurpose purpose) {
    const char* text = "";
    switch (purpose) {
    case SetupTokenPurpose::setUp: text = "use the Cloudflare Account API Token to set up your site"; break;
    case SetupTokenPurpose::checkSite: text = "use the Cloudflare Account API Token to check your site"; break;
    case SetupTokenPurpose::invite: text = "use the Cloudflare Account API Token to make an invite"; break;
    case SetupTokenPurpose::listTokens: text = "use the Cloudflare Account API Token to list the Quarlo tokens"; break;
    case SetupTokenPurpose::revokeToken: text = "use the Cloudflare Account API Token to revoke a token"; break;
    case SetupTokenPurpose::removeMac:
        text = "use the Cloudflare Account API Token to revoke the token of this computer";
        break;
    case SetupTokenPurpose::purgeCache:
        text = "use the Cloudflare Account API Token to remove old video files from the cache";
        break;
    case SetupTokenPurpose::changeOtherSites:
        text = "use the Cloudflare Account API Token to change the sites that can use your videos";
        break;
    }
    return modelText(text);
}

} // namespace Quarlo
