#include "platform/linux/x11_threads.h"

#include <X11/Xlib.h>

namespace qn::platform {

void prepare_x11_for_threads() {
  // A failure leaves Xlib as it was; every connection then stays on the thread that opened it,
  // which is how the program uses them anyway.
  (void)XInitThreads();
}

}  // namespace qn::platform
