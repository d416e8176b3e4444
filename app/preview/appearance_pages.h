// The looks that quarlo-preview can take (an icon theme, or none; a light or a dark palette) and
// its picture of the About box.
#pragma once

#include <QPixmap>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace Quarlo {

// Uses the icon theme `iconTheme` ("none": one that has no icons) and the palette `palette`
// ("light" or "dark"); either may be absent, leaving the desktop's. False, with a problem, for an
// unknown palette.
bool applyAppearance(const std::optional<std::string>& iconTheme, const std::optional<std::string>& palette,
                     const char** problem);

// Opens the About box, or with `out` renders it to that PNG file; the exit status.
int showAboutBox(const std::optional<std::string>& out, const std::function<QPixmap(QWidget*)>& picture);

} // namespace Quarlo
