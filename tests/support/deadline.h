#pragma once
// One scale for every deadline a test waits with. A test that waits on another process, a server or
// a window waits for a condition, never for a fixed pause, and gives up only after a generous
// deadline; on a slow or busy machine `QN_TEST_TIME_SCALE` (a positive number, default 1) stretches
// every such deadline at once. Rules of our own run on a test clock and need none of this.
#include <chrono>
#include <cstdlib>
#include <string>

namespace qn::test {

// QN_TEST_TIME_SCALE read once; anything that is not a number of at least 1 counts as 1.
inline double deadline_scale() {
  static const double scale = [] {
    const char* text = std::getenv("QN_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 1000.0) return 1.0;
    return value;
  }();
  return scale;
}

// `limit` stretched by the scale: the deadline a wait on something outside the test gives up at.
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(limit).count();
  return std::chrono::milliseconds(static_cast<long long>(ms * deadline_scale()));
}

}  // namespace qn::test
