// The door's own rounding gives what the C library's functions give, for the values the
// door meets and for the awkward ones: halves, negatives, the edge of exact fractions.
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tallix {
namespace {

void expect_as_libm(double v) {
  SCOPED_TRACE(v);
  // Compared as values: a zero's sign is no part of what the door shows.
  EXPECT_EQ(whole_below(v), std::floor(v));
  EXPECT_EQ(whole_toward_zero(v), std::trunc(v));
  EXPECT_EQ(whole_nearest_even(v), std::nearbyint(v));
  // Digits of whole numbers, where log10 is exact enough to count them (below 10^15).
  const double whole = std::trunc(std::fabs(v));
  if (whole >= 1 && whole < 1e15) {
    EXPECT_EQ(whole_digits(whole), static_cast<int>(std::floor(std::log10(whole))) + 1);
  }
}

TEST(Rounding, AsTheLibraryForHalvesNegativesAndEdges) {
  const double edge = 4503599627370496.0;  // 2^52
  for (const double v : {0.0,
                         -0.0,
                         0.5,
                         1.5,
                         2.5,
                         -0.5,
                         -1.5,
                         -2.5,
                         0.49999999999999994,
                         1.0000000000000002,
                         -1.0000000000000002,
                         2.675,
                         39.5,
                         40.5,
                         99.99999999,
                         100.0,
                         999.9999999999999,
                         1e7,
                         9999999.999,
                         123456789.5,
                         edge - 0.5,
                         edge - 1.5,
                         edge,
                         -edge + 0.5,
                         edge * 2 + 2,
                         1e300,
                         -1e300,
                         std::numeric_limits<double>::denorm_min(),
                         2147483647.5,
                         -2147483648.5}) {
    expect_as_libm(v);
  }
  for (const double p : {1.0, 10.0, 1e6, 1e7, 1e22, 1e23})
    EXPECT_EQ(whole_digits(p), whole_digits(p - 1) + (p - 1 < p ? 1 : 0)) << p;
  EXPECT_EQ(whole_digits(9999999.0), 7);
  EXPECT_EQ(whole_digits(10000000.0), 8);
  EXPECT_TRUE(std::isnan(whole_below(std::nan(""))));
  EXPECT_EQ(whole_nearest_even(INFINITY), INFINITY);
  EXPECT_EQ(whole_toward_zero(-INFINITY), -INFINITY);
}

TEST(Rounding, AsTheLibraryForManyValues) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> small(-1000.0, 1000.0);
  std::uniform_int_distribution<int> exponent(-30, 80);
  for (int i = 0; i < 100000; ++i) {
    expect_as_libm(small(rng));
    expect_as_libm(std::ldexp(small(rng), exponent(rng)));
    expect_as_libm(std::round(small(rng) * 2) / 2);  // exact halves
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tallix
