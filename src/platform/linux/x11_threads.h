#pragma once
// Several threads of the program talk to the X server at once (the notch window, the visibility
// probe and the settings window each on a connection of their own). Xlib then wants its thread
// support switched on before any other Xlib call in the process, so main calls this first.
namespace qn::platform {

void prepare_x11_for_threads();

}  // namespace qn::platform
