// What the upload window's pages share: what they get from the window, and the first section
// of a page, which names the video's file.
#pragma once

#include "common/window_id.h"
#include "widgets/form_section.h"

#include <QString>

#include <functional>

class QUrl;

namespace Quarlo {

class PublishFlow;

// What the pages of the upload window get from it: the publish flow they show and the actions
// that open windows and addresses.
struct PageEnvironment {
    PublishFlow* flow = nullptr;
    // Opens the window with the site as its value (the setup window without a value).
    std::function<void(WindowID)> openWindow;
    std::function<void(const QUrl&)> openURL;
};

// A page's first section, headed by the film symbol and the file's name in bold, shortened in
// the middle.
FormSection* sourceFileSection(const QString& fileName);

} // namespace Quarlo
