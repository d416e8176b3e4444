// The pictures of the edit window: its states, each reached by driving the window on the
// simulated library of the preview's site.
#pragma once

#include "services/site_storage.h"
#include "simulation/fake_library_service.h"

#include <QPixmap>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

class QuarloApp;

const std::vector<std::string>& editVideoPages();
// The simulated library the edit window shows: a video in each state it treats differently.
std::map<std::string, FakeLibraryService::Folder> editVideoFolders();
// The folder name whose changes fail in the simulated library.
inline constexpr const char* editVideoFailureMarker = "broken";

struct EditVideoPreview {
    QuarloApp* app = nullptr;
    SiteID site;
    std::string page;
    // The picture's file; none: the window stays open on screen.
    std::optional<std::string> out;
    // Holds or lets go the simulated library's waits.
    std::function<void(bool)> holdLibrary;
    // The window's picture with its sheets and alerts.
    std::function<QPixmap(QWidget*)> picture;
    // Moves the simulated publish service's clock (its subtitle reads wait on it).
    std::function<void()> stepClock;
    // A folder for the files the pages choose.
    std::filesystem::path folder;
};

// Reads the site's library, opens the edit window of the page's video and drives it to the
// page; then takes the picture (or runs the window). Gives the exit status.
int runEditVideoPreview(EditVideoPreview preview);

} // namespace Quarlo
