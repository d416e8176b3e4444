// Small pieces that the simulated services share: their localized texts and the page address
// of a simulated video folder.
#pragma once

#include "services/site_values.h"

#include <boost/url/url.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace Quarlo {

// The text under `key` in the application's catalogue, each "%@" in turn replaced by the next value.
std::string simulatedText(const char* key, std::initializer_list<std::string> values = {});

// The site's page address with the folder's last path segment appended.
boost::urls::url simulatedPageURL(const SiteSettings& site, std::string_view folder);

} // namespace Quarlo
