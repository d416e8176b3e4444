#include "simulation/simulated_location.h"

namespace Quarlo {

boost::urls::url simulatedPageURL(const SiteSettings& site, std::string_view folder) {
    return VideoLinks::make(site, folder, "", "").page;
}

} // namespace Quarlo
