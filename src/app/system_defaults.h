#pragma once
// The running system's folders and launcher, each made once for the process: what the
// configuration file and the updater use unless a caller (a test) hands them its own.
#include "platform/known_folders.h"
#include "platform/launcher.h"

namespace qn::app {

const platform::KnownFolders& system_folders();
platform::Launcher& system_launcher();

}  // namespace qn::app
