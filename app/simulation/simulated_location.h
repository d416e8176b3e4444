// The page address of a video folder of a simulated site.
#pragma once

#include "services/site_values.h"

#include <boost/url/url.hpp>

#include <string_view>

namespace Quarlo {

// The site's page address with the folder's last path segment appended.
boost::urls::url simulatedPageURL(const SiteSettings& site, std::string_view folder);

} // namespace Quarlo
