#pragma once
// TODO(assistant): the chat page painter. This stand-in shows what the assistant publishes (title,
// question, answer) and the input line with its send button, and leaves the two rectangles a user
// needs to type and submit, so the assistant can be used before the page is drawn properly.
#include "notch/page.h"

namespace qn::notch {

class ChatStandInPage final : public Page {
 public:
  gfx::Status paint(NotchState& state, gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) override;
  // The input box takes the keyboard; the send button submits the input.
  bool press(NotchState& state, const PagePress& press) override;
  bool lively() const override { return true; }
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
};

}  // namespace qn::notch
