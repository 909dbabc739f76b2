#pragma once
// Shared checks for the painter tests: colours as the painters hand them over.
#include <gtest/gtest.h>

#include "gfx/canvas.h"

namespace qn::notch::testing {

// (r a, g a, b a, a): a colour at alpha a as a painter passes it.
inline void expect_color(const gfx::Color& got, float r, float g, float b, float a) {
  EXPECT_NEAR(got.r, r * a, 1e-5);
  EXPECT_NEAR(got.g, g * a, 1e-5);
  EXPECT_NEAR(got.b, b * a, 1e-5);
  EXPECT_NEAR(got.a, a, 1e-5);
}

inline void expect_rect(const gfx::Rect& got, float l, float t, float r, float b, float tol = 1e-4f) {
  EXPECT_NEAR(got.left, l, tol);
  EXPECT_NEAR(got.top, t, tol);
  EXPECT_NEAR(got.right, r, tol);
  EXPECT_NEAR(got.bottom, b, tol);
}

}  // namespace qn::notch::testing
