#include "media/audio_volume.h"

#include <algorithm>
#include <cmath>

namespace qn::media {
namespace {

float clamp_level(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

MasterVolume AudioVolume::read_master_volume() {
  if (!endpoint_ || !endpoint_->open_volume()) return {};
  const auto level = endpoint_->master_volume();
  const auto muted = endpoint_->muted();
  return {level ? clamp_level(*level) : MasterVolume{}.level, muted ? *muted : false};
}

void AudioVolume::toggle_mute() {
  if (!endpoint_ || !endpoint_->open_volume()) return;
  const auto muted = endpoint_->muted();
  (void)endpoint_->set_muted(muted ? !*muted : true);
}

void AudioVolume::set_master_volume(float level, bool unmute) {
  if (!endpoint_ || !endpoint_->open_volume()) return;
  (void)endpoint_->set_master_volume(clamp_level(level));
  if (unmute) (void)endpoint_->set_muted(false);
}

}  // namespace qn::media
