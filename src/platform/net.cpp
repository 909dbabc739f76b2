/*
 * Builds the text of a network error from its kind and, when there is one, the system's message.
 */
#include "platform/net.h"

namespace qn::platform {

std::string to_string(const NetError& error) {
  const char* kind = "Other";
  switch (error.kind) {
    case NetErrorKind::WouldBlock:
      kind = "WouldBlock";
      break;
    case NetErrorKind::TimedOut:
      kind = "TimedOut";
      break;
    case NetErrorKind::Oversize:
      kind = "Oversize";
      break;
    case NetErrorKind::Woken:
      kind = "Woken";
      break;
    case NetErrorKind::Other:
      break;
  }
  // A zero code carries no system error, so the kind stands alone.
  if (!error.code) return kind;
  return std::string(kind) + ": " + error.code.message();
}

}  // namespace qn::platform
