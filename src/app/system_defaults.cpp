/*
 * Each object is made on the first call, under C++'s thread-safe static initialization, and shared
 * afterwards.
 */
#include "app/system_defaults.h"

namespace qn::app {

const platform::KnownFolders& system_folders() {
  static const auto folders = platform::make_known_folders();
  return *folders;
}

platform::Launcher& system_launcher() {
  static const auto launcher = platform::make_launcher();
  return *launcher;
}

}  // namespace qn::app
