/*
 * Replays sequences of button reads and presses through PressesBetweenReads and checks what each
 * read reports. The serials place a press between two reads even when it is told of after the
 * later one.
 */
#include "platform/linux/pointer_presses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn::platform {
namespace {

// A step: a read sent as request `serial` finding the button `held` (and what it must report), or a
// press told of with the serial of its event.
struct Step {
  enum { Read, Press } kind;
  unsigned long serial;
  // Press steps leave this and `reported` at their defaults, because the loop looks at them for
  // reads alone.
  bool held = false;
  bool reported = false;
};

TEST(PressesBetweenReads, Table) {
  using S = Step;
  // In the late-press cases, serial 15 lies between reads 10 and 20. If read 20 found the button
  // up, read 30 makes up for the miss; once read 30 has passed as well, the press is dropped.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"held is down, released is up", {{S::Read, 10, true, true}, {S::Read, 20, false, false}}},
      {"a press after the last read, told before the next: that read reports it, once",
       {{S::Read, 10, false, false}, {S::Press, 12}, {S::Read, 20, false, true}, {S::Read, 30, false, false}}},
      {"a press before a read that found it up, told after it: the next read reports it",
       {{S::Read, 10, false, false},
        {S::Read, 20, false, false},
        {S::Press, 15},
        {S::Read, 30, false, true},
        {S::Read, 40, false, false}}},
      {"a press before a read that found it held, told after it: not again",
       {{S::Read, 10, false, false}, {S::Read, 20, true, true}, {S::Press, 15}, {S::Read, 30, false, false}}},
      {"a press told twice as late as a read is old news",
       {{S::Read, 10, false, false},
        {S::Read, 20, false, false},
        {S::Read, 30, false, false},
        {S::Press, 15},
        {S::Read, 40, false, false}}},
      {"a press at the very serial of the last read came after the server handled it",
       {{S::Read, 10, true, true}, {S::Press, 10}, {S::Read, 20, false, true}}},
      {"two presses between reads are one down",
       {{S::Read, 10, false, false},
        {S::Press, 11},
        {S::Press, 12},
        {S::Read, 20, false, true},
        {S::Read, 30, false, false}}},
  };
  for (const auto& c : cases) {
    // A new object for each case, since serials start again near 10 and earlier state would
    // distort the answers.
    PressesBetweenReads presses;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == S::Press) {
        presses.pressed(step.serial);
      } else {
        // Steps in the message count from 0.
        EXPECT_EQ(presses.read(step.serial, step.held), step.reported) << c.name << ", step " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qn::platform
