// What a bulk upload or a Vimeo import does with a video that is already in the site.
#pragma once

#include <string>
#include <vector>

namespace Quarlo {

enum class ReimportMode { skip, videoAndAudio, audioOnly };

const std::vector<ReimportMode>& allReimportModes();
// Localized.
std::string title(ReimportMode mode);
// None for skip; localized.
std::string explanation(ReimportMode mode);

} // namespace Quarlo
