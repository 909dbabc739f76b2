#pragma once
// A desktop's clipboard manager, as far as a program that ends hands it its clipboard: a small X
// client of its own (a connection and a thread) that owns CLIPBOARD_MANAGER. Asked to convert
// SAVE_TARGETS, it reads TARGETS and then UTF8_STRING from the clipboard's holder (alone, or inside
// a MULTIPLE request as some desktops' managers do), takes the clipboard itself with that text and
// then answers the request; from then on it hands the text to whoever reads the clipboard
// (TARGETS, UTF8_STRING), also after the program that copied it ended.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qn::test {

class ClipboardManagerStandIn {
 public:
  enum class Mode {
    Saves,                 // as above
    SavesThroughMultiple,  // as above, reading the text through MULTIPLE
    Refuses,  // answers every save request with a failure
    Silent,   // never answers a save request
  };
  explicit ClipboardManagerStandIn(const std::string& display, Mode mode = Mode::Saves);
  ~ClipboardManagerStandIn();
  ClipboardManagerStandIn(const ClipboardManagerStandIn&) = delete;
  ClipboardManagerStandIn& operator=(const ClipboardManagerStandIn&) = delete;

  // It runs and owns CLIPBOARD_MANAGER.
  bool ok() const { return thread_.joinable(); }
  // The text it took over, once it has.
  std::optional<std::string> saved() const;
  // The save requests it got so far, and the targets it asked the holder for, in order, with
  // spaces between ("TARGETS UTF8_STRING", "TARGETS MULTIPLE").
  int save_requests() const { return save_requests_.load(); }
  std::string targets_read() const;

 private:
  struct Impl;
  void run();

  Impl* impl_ = nullptr;
  Mode mode_;
  int stop_[2] = {-1, -1};
  std::atomic<int> save_requests_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> saved_;
  std::string targets_read_;
  std::thread thread_;
};

}  // namespace qn::test
