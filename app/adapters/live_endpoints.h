// Where the live adapters reach the storage, the Cloudflare API, Google Fonts and Vimeo, apart
// from the pipeline, so that the files that only name the endpoints do not parse the core's
// clients.
#pragma once

#include "foundation/bucket_types.h"
#include "platform/url_session.h"

#include <boost/url/url.hpp>

#include <string>

namespace Quarlo {

// The services' own addresses, as the core's clients of them give them.
const boost::urls::url& defaultCloudflareBaseURL();
std::string defaultGoogleFontsBaseURL();
std::string defaultGoogleFontFileHost();
const boost::urls::url& defaultVimeoBaseURL();

// Their own addresses unless a test points them elsewhere.
struct LiveEndpoints {
    QuarloCore::StorageEndpoint storage;
    boost::urls::url cloudflare = defaultCloudflareBaseURL();
    std::string googleFonts = defaultGoogleFontsBaseURL();
    std::string googleFontFiles = defaultGoogleFontFileHost();
    boost::urls::url vimeo = defaultVimeoBaseURL();
    // Certificate authorities and connection overrides of every session the adapters make.
    QuarloCore::UrlSessionOptions session;
};

} // namespace Quarlo
