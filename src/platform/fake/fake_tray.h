#pragma once
// A tray the test drives: it queues the events the test pushes (behind a real eventfd, so a loop can
// poll it) and records what the program did with the icon and the menu.
#include <vector>

#include "platform/tray.h"

namespace qn::platform {

class FakeTray final : public Tray {
 public:
  FakeTray();
  ~FakeTray() override;

  // Scripting.
  void push(TrayEvent e);
  bool menu_shown_by_program = true;  // what show_menu() answers
  bool host_present = true;           // what has_host() answers

  // Record, in call order.
  std::vector<std::vector<TrayMenuEntry>> menus;  // every set_menu that changed the menu
  int show_menu_calls = 0;
  int add_calls = 0;
  int remove_calls = 0;
  int drain_calls = 0;
  bool icon_present = true;  // added at creation, as the real one is

  int fd() const override { return event_fd_; }
  std::vector<TrayEvent> drain() override;
  void set_menu(std::vector<TrayMenuEntry> entries) override;
  bool show_menu() override;
  void add_icon() override;
  void remove_icon() override;
  bool has_host() const override { return host_present; }

 private:
  int event_fd_;
  std::vector<TrayEvent> queue_;
};

}  // namespace qn::platform
