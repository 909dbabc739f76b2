/*
 * Turns volume reads and changes into endpoint calls, each opening the volume first and giving up
 * quietly when that fails.
 */
#include "media/audio_volume.h"

#include "base/numeric.h"

namespace qn::media {

MasterVolume AudioVolume::read_master_volume() {
  if (!endpoint_ || !endpoint_->open_volume()) return {};
  const auto level = endpoint_->master_volume();
  const auto muted = endpoint_->muted();
  return {level ? clamp01(*level) : MasterVolume{}.level, muted ? *muted : false};
}

void AudioVolume::toggle_mute() {
  if (!endpoint_ || !endpoint_->open_volume()) return;
  const auto muted = endpoint_->muted();
  (void)endpoint_->set_muted(muted ? !*muted : true);
}

void AudioVolume::set_master_volume(float level, bool unmute) {
  if (!endpoint_ || !endpoint_->open_volume()) return;
  (void)endpoint_->set_master_volume(clamp01(level));
  // Only ever clears the mute: with unmute false, a muted device stays muted while its level
  // moves.
  if (unmute) (void)endpoint_->set_muted(false);
}

}  // namespace qn::media
