#pragma once
// The soak's hands and eyes on the private display: the pointer, the buttons, the wheel and the
// keyboard through XTest (as a person's input arrives, so the program's pointer queries and key
// state see it too), and the screen's pixels read back from the root window.
#include <array>
#include <chrono>
#include <optional>
#include <string>

// Xlib stays out of this header: its macros clash with GoogleTest's names.
struct _XDisplay;

namespace qn::soak {

using Rgb = std::array<int, 3>;

class XDriver {
 public:
  // Empty when the display cannot be opened or has no XTest.
  static std::optional<XDriver> open(const std::string& display);
  XDriver(XDriver&& other) noexcept;
  XDriver& operator=(XDriver&& other) noexcept;
  ~XDriver();

  void move(int x, int y);
  void press(unsigned button);
  void release(unsigned button);
  void click(unsigned button = 1);
  // Points at (x, y), gives the program a frame to see the pointer there, then clicks.
  void click_at(int x, int y);
  // One wheel step: button 5 turns down (the next page), 4 up.
  void wheel(bool down);
  void tap_key(const char* keysym_name);
  // Types ASCII text key by key, with Shift where the keymap wants it.
  void type(const std::string& text, std::chrono::milliseconds between);

  Rgb pixel(int x, int y);
  // How many pixels of the rectangle differ from `colour`; how many are near white (text).
  int count_unlike(int x, int y, int width, int height, Rgb colour);
  int count_near_white(int x, int y, int width, int height);
  // Paints the root window one colour, so that anything drawn over it stands out.
  void set_background(Rgb colour);
  // Whether a top-level window of this name exists.
  bool window_named(const std::string& name);

 private:
  explicit XDriver(_XDisplay* display) : display_(display) {}
  void key(unsigned keycode, bool down);
  int count(int x, int y, int width, int height, bool (*test)(const Rgb&, const Rgb&), const Rgb& colour);
  _XDisplay* display_;
};

}  // namespace qn::soak
