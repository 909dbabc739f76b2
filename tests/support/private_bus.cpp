#include "support/private_bus.h"

namespace qn::test {

PrivateBus::PrivateBus()
    : daemon_(ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, true)) {
  // The daemon writes its address as one line once it listens.
  if (daemon_) address_ = daemon_->report();
}

}  // namespace qn::test
