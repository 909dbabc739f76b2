/*
 * Carries a snapshot's position forward to a given instant: 10 s taken 3 s ago while playing gives
 * 13, or 12 if the duration is 12.
 */
#include "media/media_state.h"

#include <algorithm>
#include <cmath>

namespace qn::media {

double media_position(const MediaState& media, Instant now) {
  double p = media.position;
  if (media.playing && !media.audio_stalled && now > media.updated_at)
    p += std::chrono::duration<double>(now - media.updated_at).count();
  if (media.duration > 0) return std::min(media.duration, std::max(0.0, p));
  return std::max(0.0, p);
}

}  // namespace qn::media
