#include "notch/spring.h"

#include <algorithm>
#include <cmath>

namespace qn::notch {

bool step_spring(Spring& s, float dt) {
  // std::clamp would pass a NaN dt through; fmin/fmax turn it into the lower bound.
  const float step = std::fmin(std::fmax(dt, 0.001f), 0.04f);
  const float acceleration = -s.stiffness * (s.value - s.target) - s.damping * s.velocity;
  s.velocity += acceleration * step;
  s.value += s.velocity * step;
  // Written so that a NaN makes both comparisons false and the spring keeps "moving".
  if (std::fabs(s.velocity) < 0.005f && std::fabs(s.value - s.target) < 0.001f) {
    s.value = s.target;
    s.velocity = 0;
    return false;
  }
  return true;
}

}  // namespace qn::notch
