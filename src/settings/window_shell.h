#pragma once
// The window commands the settings frame sends. The GLFW runner implements them on the main
// thread; tests record them.
#include <optional>

namespace qn::settings {

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual void set_visible(bool visible) = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual void set_maximized(bool maximized) = 0;
  // Nothing until the shell has learnt the window's state.
  virtual std::optional<bool> maximized() const = 0;
  virtual void focus() = 0;
  // The window follows the pointer until the primary button is released.
  virtual void start_drag() = 0;
  // True once for every close request the window received since the previous call.
  virtual bool take_close_request() = 0;
  virtual void cancel_close() = 0;
  // Asks for rounded window corners; false when nothing was done.
  virtual bool round_corners() = 0;
};

}  // namespace qn::settings
