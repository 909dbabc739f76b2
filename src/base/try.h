#pragma once
// QN_TRY(expr): propagates a failed std::expected (of any value type, or a status) out of a
// function that returns a std::expected with the same error type. The expression is evaluated
// once and bound by reference, so a variable holding a move-only value (a layout, a bitmap) can
// be checked in place without a copy.
#include <expected>
#include <utility>

#define QN_TRY(expr)                                                  \
  do {                                                                \
    if (auto&& qn_try_result_ = (expr); !qn_try_result_)              \
      return std::unexpected(std::move(qn_try_result_.error()));     \
  } while (0)
