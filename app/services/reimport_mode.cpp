#include "services/reimport_mode.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

const std::vector<ReimportMode>& allReimportModes() {
    static const std::vector<ReimportMode> all{ReimportMode::skip, ReimportMode::videoAndAudio,
                                               ReimportMode::audioOnly};
    return all;
}

std::string title(ReimportMode mode) {
    const char* text = "Skip";
    if (mode == ReimportMode::videoAndAudio) text = "Re-import Video and Audio";
    if (mode == ReimportMode::audioOnly) text = "Re-import Audio Only";
    return modelText(text);
}

std::string explanation(ReimportMode mode) {
    const char* text = nullptr;
    if (mode == ReimportMode::videoAndAudio)
        text = "A re-import encodes the video and the audio again, at the default audio loudness of the site. It keeps "
               "the link, the details, the poster and the subtitles. A person who is watching can see an error. A new "
               "load of the page fixes it, in at most 5 minutes.";
    if (mode == ReimportMode::audioOnly)
        text = "A re-import encodes only the audio again, at the default audio loudness of the site, and the video "
               "files stay. The file must have the audio channels and the length of the video in the site, else the "
               "video fails. A person who is watching can see an error. A new load of the page fixes it, in at most 5 "
               "minutes.";
    return text ? modelText(text) : std::string();
}

} // namespace Quarlo
