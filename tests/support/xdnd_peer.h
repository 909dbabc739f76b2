#pragma once
// The other end of XDND for tests, on connections of their own to a test display: a drop source
// that drops a text/uri-list at a screen point, the way a file manager does, and a drop target
// window that takes such a drop and keeps what it got.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

struct XdndDrop {
  bool found = false;           // an XdndAware window was under the point
  bool accepted = false;        // its last XdndStatus took the offer
  bool list_asked = false;      // it asked for the list after the drop
  bool finished = false;        // it said XdndFinished
  bool finished_taken = false;  // ... and that it took the drop
};

// Offers `types` (text/uri-list first, usually) holding `uri_list` at the root point (x, y): Enter,
// Position until the target answers, then Drop (only when it accepted; otherwise Leave), serving
// the list until XdndFinished. Gives up after `limit` (stretched by the deadline scale).
XdndDrop xdnd_drop_at(const std::string& display, int x, int y, const std::string& uri_list,
                      const std::vector<std::string>& types = {"text/uri-list"},
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

// A mapped window at (x, y, width, height) that takes text/uri-list drops (and refuses every other
// offer), served on a thread of its own until it is destroyed.
class XdndTarget {
 public:
  XdndTarget(const std::string& display, int x, int y, int width, int height);
  ~XdndTarget();
  XdndTarget(const XdndTarget&) = delete;
  XdndTarget& operator=(const XdndTarget&) = delete;
  bool ok() const { return ok_; }

  int enters() const { return enters_.load(); }
  int positions() const { return positions_.load(); }
  int leaves() const { return leaves_.load(); }
  int drops() const { return drops_.load(); }
  // The list of the last drop, once it has come.
  std::optional<std::string> received() const;

 private:
  void serve();

  void* dpy_ = nullptr;
  unsigned long window_ = 0;
  int wake_[2] = {-1, -1};
  bool ok_ = false;
  std::atomic<int> enters_{0}, positions_{0}, leaves_{0}, drops_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> received_;
  std::thread thread_;
};

}  // namespace qn::test
