#pragma once
// The five times of the prayer schedule the end-to-end tests serve. The program announces a prayer
// with a popup in the minute it comes, so a test that looks at the notch would meet that popup when
// it runs at one of those minutes: the schedule moves half an hour later whenever a time lies
// within five minutes of now.
#include <array>
#include <cstdio>
#include <ctime>
#include <string>

namespace qn::test {

// Fajr, Dhuhr, Asr, Maghrib and Isha as "HH:MM", at least 25 minutes away from `local`.
inline std::array<std::string, 5> served_prayer_times(const std::tm& local) {
  constexpr std::array<int, 5> usual{4 * 60 + 35, 11 * 60 + 55, 15 * 60 + 14, 17 * 60 + 58, 19 * 60 + 9};
  const int now = local.tm_hour * 60 + local.tm_min;
  int shift = 0;
  for (const int minute : usual) {
    if (minute - now <= 5 && now - minute <= 5) shift = 30;
  }
  std::array<std::string, 5> times;
  for (size_t i = 0; i < usual.size(); ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", (usual[i] + shift) / 60, (usual[i] + shift) % 60);
    times[i] = text;
  }
  return times;
}

}  // namespace qn::test
