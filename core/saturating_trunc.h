// Float to integer where the data can push the value past the integer's range, which C++
// leaves undefined: truncated toward zero as the plain conversion does, held at the type's
// bounds beyond them, and NaN gives 0.
#pragma once
#include <limits>
#include <type_traits>

template <class Int, class Float>
constexpr Int SaturatingTrunc(Float v) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  using Limits = std::numeric_limits<Int>;
  // Both bounds are powers of two (or 0), so the floating type holds them exactly.
  constexpr Float kBelow = static_cast<Float>(Limits::min());
  constexpr Float kPast = static_cast<Float>(Limits::max() / 2 + 1) * 2;
  if (v != v) return 0;
  if (v >= kPast) return Limits::max();
  if (v <= kBelow) return Limits::min();
  return static_cast<Int>(v);
}
