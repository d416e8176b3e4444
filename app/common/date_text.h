// A moment as the windows show it: the abbreviated date and the time in hours and minutes, in
// the user's locale and time zone.
#pragma once

#include <QString>

#include <chrono>

namespace Quarlo {

// "17 Dec 2025, 19:33" (the time with the locale's AM/PM marker where it has one).
QString abbreviatedDateTime(std::chrono::system_clock::time_point moment);

} // namespace Quarlo
