#pragma once
// The entry of a page whose feature has not arrived yet: it draws nothing and takes no press, but
// keeps the page's liveliness and the part of the frame key its painter will need, so the frame
// loop paces and repaints an open panel as it will with the page.
#include <functional>

#include "notch/page.h"

namespace qn::notch {

class PendingPage final : public Page {
 public:
  using KeyPart = std::function<void(const NotchState&, FrameKey&)>;
  explicit PendingPage(bool lively, KeyPart key = {}) : lively_(lively), key_(std::move(key)) {}
  gfx::Status paint(NotchState&, gfx::Canvas&, const PageArgs&, float, float) override { return {}; }
  bool lively() const override { return lively_; }
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override {
    if (key_) key_(state, key);
  }

 private:
  bool lively_;
  KeyPart key_;
};

}  // namespace qn::notch
