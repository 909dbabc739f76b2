#pragma once
// What the tick read for one frame, in one record: the frame key, the frame's painters and the pages
// all take this, so a frame's inputs are read once and travel together.
#include <optional>
#include <span>

#include "app/config.h"
#include "app/power.h"
#include "base/clock.h"
#include "clock/clock_text.h"
#include "media/media_state.h"
#include "notch/hud.h"

namespace qn::notch {

struct FrameInputs {
  const app::AppConfig& config;
  clock::LocalDateTime now;
  app::PowerReading power;
  const media::MediaState& media;
  double position = 0;                   // the tick's estimate of the playback position, seconds
  std::optional<HudEvent> popup;         // the popup the tick raised (the frame key follows it)
  std::span<const app::PageKind> pages;  // the enabled pages, in order
  Instant instant{};                     // the tick's monotonic now: what a page's own motion is timed by
};

}  // namespace qn::notch
