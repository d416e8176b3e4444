// A moment as the windows show it, in the user's locale and time zone: the day, the month's
// abbreviated name and the year arranged as the locale arranges them, with the time in hours
// and minutes where asked.
#pragma once

#include <QString>

#include <chrono>

namespace Quarlo {

// "17 Dec 2025, 19:33" in British English, "Dec 17, 2025, 7:33 PM" in American English, "17. Dez.
// 2025, 19:33" in German (the locale's AM/PM marker where it has one).
QString abbreviatedDateTime(std::chrono::system_clock::time_point moment);

// "17 Dec 2025", "Dec 17, 2025", "17. Dez. 2025": the date alone.
QString abbreviatedDate(std::chrono::system_clock::time_point moment);

} // namespace Quarlo
