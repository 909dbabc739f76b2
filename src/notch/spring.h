#pragma once
// The one animation primitive of the notch: every size, fade and slide follows a damped spring
// stepped once per tick.
namespace qn::notch {

struct Spring {
  float value = 0;
  float target = 0;
  float velocity = 0;
  float stiffness = 0;
  float damping = 0;
};

// One semi-implicit Euler step with dt clamped to [0.001, 0.04] s, so a long stall never makes
// a spring jump. Returns whether the spring is still moving; once it is close enough it snaps onto
// its target and reports false. A NaN value or velocity never settles.
bool step_spring(Spring& spring, float dt);

}  // namespace qn::notch
