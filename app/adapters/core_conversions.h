// The application's values and their twins in the core library, both ways.
#pragma once

#include "foundation/hostname.h"
#include "library/library_video.h"
#include "library/video_metadata.h"
#include "media/audio_loudness.h"
#include "media/poster.h"
#include "publishing/publish_progress.h"
#include "services/job_progress.h"
#include "services/library_values.h"
#include "services/poster_review.h"
#include "services/site_values.h"
#include "services/video_details.h"
#include "site/site_settings.h"

#include <string>

namespace Quarlo {

QuarloCore::AudioLoudness toCore(AudioLoudness loudness);
AudioLoudness fromCore(QuarloCore::AudioLoudness loudness);
QuarloCore::VideoVisibility toCore(Visibility visibility);
Visibility fromCore(QuarloCore::VideoVisibility visibility);
// Both go through the normalising constructors.
QuarloCore::VideoDetails toCore(const VideoDetails& details);
VideoDetails fromCore(const QuarloCore::VideoDetails& details);

// Throws QuarloError::config "“" + name + "” is not a valid hostname." for a name the other
// side refuses.
QuarloCore::Hostname toCore(const Hostname& host);
Hostname fromCore(const QuarloCore::Hostname& host);

// The site record of this computer from the bucket's settings file; the account and the bucket
// come from where the file was read.
SiteSettings fromCore(const QuarloCore::SiteSettings& site, std::string accountID, std::string bucket);
// The bucket's settings file with the fields of this computer's record; the template, the
// Worker, the fonts and the stylesheets, which the record does not hold, are those of `rest`.
QuarloCore::SiteSettings toCore(const SiteSettings& site, QuarloCore::SiteSettings rest);

JobProgress fromCore(const QuarloCore::PublishProgress& progress);
LibraryReadProgress fromCore(const QuarloCore::LibraryReadProgress& progress);

PosterImage fromCore(const QuarloCore::Poster& poster);
// The image's own name, bytes and time; the size comes from the JPEG.
QuarloCore::Poster toCore(const PosterImage& image);

LibraryEntry fromCore(const QuarloCore::LibraryVideo& video);
// Enough of the folder for the library's operations, which read it again where they change it.
QuarloCore::LibraryVideo toCore(const LibraryEntry& entry);

} // namespace Quarlo
