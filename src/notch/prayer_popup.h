#pragma once
// The rule that raises the prayer popup at the minute of a prayer, once per prayer and day, plus the
// settings window's test button.
#include <atomic>
#include <cstdint>
#include <string>

#include "clock/clock_text.h"
#include "clock/prayer.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

// Once per full tick, after the tick's prayer_request: takes the test flag (a test popup for this
// tick instead of the minute match), else raises the popup of the prayer whose minute it is, unless
// that prayer was already announced today.
void raise_prayer_hud(NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                      Instant instant, std::atomic<bool>& test_requested);

}  // namespace qn::notch
