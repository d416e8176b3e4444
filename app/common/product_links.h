// The addresses of the product web site that the Help menu opens.
#pragma once

#include <string>

namespace Quarlo::ProductLinks {

// The site's base address, without a trailing "/".
extern const std::string base;
const std::string& home();          // base + "/"
const std::string& documentation(); // base + "/docs/"
const std::string& releaseNotes();  // base + "/release-notes"
const std::string& support();       // base + "/support"

} // namespace Quarlo::ProductLinks
