#include "platform/linux/pointer_presses.h"

namespace qn::platform {

void PressesBetweenReads::pressed(unsigned long serial) {
  // A press after the server had handled the last read: that read could not see it.
  if (serial >= last_read_) {
    pending_ = true;
    return;
  }
  // Before the last read, which was told only late: the read saw it unless it found the button up.
  if (serial >= read_before_ && !last_down_) pending_ = true;
}

bool PressesBetweenReads::read(unsigned long serial, bool held) {
  const bool down = held || pending_;
  pending_ = false;
  read_before_ = last_read_;
  last_read_ = serial;
  last_down_ = down;
  return down;
}

}  // namespace qn::platform
