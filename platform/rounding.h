// Rounding of doubles to whole numbers without the maths library: the door needs four such
// functions, and for them alone a shared libm put 450 KiB of touched pages into every
// node. Each gives exactly what the C library's function gives in the default rounding
// mode (for every finite value; NaN and infinities pass through), but for the sign of a
// zero result, which no caller shows.
#pragma once
#include <cstdint>

namespace tallix {

// Magnitudes from 2^52 on have no fraction.
inline bool has_fraction_room(double v) {
  return v > -4503599627370496.0 && v < 4503599627370496.0;
}

// trunc(v): toward zero.
inline double whole_toward_zero(double v) {
  return has_fraction_room(v) ? static_cast<double>(static_cast<int64_t>(v)) : v;
}

// floor(v): the greatest whole number not above v.
inline double whole_below(double v) {
  if (!has_fraction_room(v)) return v;
  const double t = static_cast<double>(static_cast<int64_t>(v));
  return t > v ? t - 1 : t;
}

// nearbyint(v) in the default mode: the nearest whole number, halves to the even one.
inline double whole_nearest_even(double v) {
  if (!has_fraction_room(v)) return v;
  const double below = whole_below(v);
  const double fraction = v - below;  // exact below 2^52
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return (static_cast<int64_t>(below) & 1) != 0 ? below + 1 : below;
}

// The number of decimal digits of a whole number v >= 1 (floor(log10(v)) + 1, counted
// exactly, where log10 itself rounds up just below a large power of ten).
inline int whole_digits(double v) {
  int digits = 0;
  // Powers of ten are exact doubles up to 10^22; beyond that, the count only grows.
  for (double p = 1; p <= v && digits < 400; p *= 10) ++digits;
  return digits;
}

}  // namespace tallix
