// A simulated library of published videos for the preview program and the benchmarks: a few
// named videos in every state a folder can be in (unlisted, incomplete, without or with an
// unreadable video.json, without a poster), then numbered ones up to the count asked for.
#pragma once

#include "simulation/fake_library_service.h"

#include <map>
#include <string>

namespace Quarlo {

// `count` folders by name (at least the named ones); each with a poster has a placeholder JPEG.
std::map<std::string, FakeLibraryService::Folder> sampleLibraryFolders(int count);

} // namespace Quarlo
