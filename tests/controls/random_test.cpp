// Random numbers against the published sequence of the minimal standard
// generator and hand-worked polar-method values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "controls/random.hpp"
#include "s0.hpp"

namespace kalvo {
namespace {

constexpr double kM = 2147483647.0;

TEST(RandUni, SequenceFromSeedOne) {
  // The first states of the minimal standard generator from seed 1.
  const std::vector<std::int32_t> states = {16807,      282475249, 1622650073, 984943658,
                                            1144108930, 470211272, 101027544,  1457850878};
  std::int32_t seed = 1;
  for (std::int32_t s : states) {
    const double u = RANDUNI(seed);
    EXPECT_EQ(seed, s);
    EXPECT_EQ(u, static_cast<double>(s) / kM);
  }
  EXPECT_EQ(16807.0 / kM, [] {
    std::int32_t s = 1;
    return RANDUNI(s);
  }());
}

TEST(RandUni, TenThousandthState) {
  // The published check value of the generator: state 1043618065 after
  // 10000 steps from seed 1.
  std::int32_t seed = 1;
  for (int k = 0; k < 10000; ++k) RANDUNI(seed);
  EXPECT_EQ(seed, 1043618065);
}

TEST(RandUni, FixedPointAndNegativeSeeds) {
  std::int32_t seed = 2147483647;
  EXPECT_EQ(RANDUNI(seed), 1.0);
  EXPECT_EQ(seed, 2147483647);
  seed = 0;
  EXPECT_EQ(RANDUNI(seed), 1.0);
  EXPECT_EQ(seed, 2147483647);
  seed = -1;  // 16807 * -1 mod (2^31 - 1)
  RANDUNI(seed);
  EXPECT_EQ(seed, 2147483647 - 16807);
  seed = INT32_MIN;  // accepted: brought into range in one step
  const double u = RANDUNI(seed);
  EXPECT_GT(u, 0.0);
  EXPECT_LT(u, 1.0);
}

// The first accepted pair from seed 1: states 3 and 4 of the sequence
// (the pair of states 1 and 2 lies outside the unit circle).
double FirstGaussFromSeedOne() {
  const double r1 = 1622650073.0 / kM, r2 = 984943658.0 / kM;
  const double u = (r1 - 1.0) + r1, v = (r2 - 1.0) + r2;
  const double s = u * u + v * v;
  return v * std::sqrt((2.0 * std::log(s)) / (-s));
}

TEST(RandGauss, FirstValueFromSeedOne) {
  const double x = FirstGaussFromSeedOne();
  ASSERT_LT(std::fabs(x), 1.0);
  std::int32_t seed = 1;
  EXPECT_DOUBLE_EQ(RANDGAUSS(seed, 1.0), x);
  EXPECT_EQ(seed, 984943658);  // four steps: two whole pairs
}

TEST(RandGauss, ClipIsLimitedToOneAndTen) {
  for (std::int32_t start : {1, 12345, 987654321}) {
    std::int32_t a = start, b = start, c = start, d = start, e = start;
    EXPECT_EQ(RANDGAUSS(a, 0.2), RANDGAUSS(b, 1.0));
    EXPECT_EQ(RANDGAUSS(c, 0.0), RANDGAUSS(a = start, 1.0));
    EXPECT_EQ(RANDGAUSS(d, 50.0), RANDGAUSS(e, 10.0));
    EXPECT_EQ(d, e);
  }
}

TEST(RandGauss, StaysInRangeAndAdvancesByWholePairs) {
  std::int32_t seed = 4242;
  for (int k = 0; k < 2000; ++k) {
    const std::int32_t before = seed;
    const double clip = (k % 3 == 0) ? 1.0 : (k % 3 == 1 ? 2.5 : 10.0);
    const double g = RANDGAUSS(seed, clip);
    EXPECT_GE(g, -1.0);
    EXPECT_LE(g, 1.0);
    std::int32_t walk = before;
    int steps = 0;
    while (walk != seed && steps < 10000) {
      RANDUNI(walk);
      ++steps;
    }
    ASSERT_EQ(walk, seed);
    EXPECT_EQ(steps % 2, 0);
  }
}

TEST(RandGauss, StuckSeedsStartAtOne) {
  // 0 and +-2147483647 never move under the generator: every draw would be
  // 1.0 and the polar method would never accept a pair.
  for (std::int32_t stuck : {0, 2147483647, -2147483647}) {
    std::int32_t seed = stuck;
    EXPECT_DOUBLE_EQ(RANDGAUSS(seed, 1.0), FirstGaussFromSeedOne());
    EXPECT_EQ(seed, 984943658);
  }
}

TEST(RandSeed, ClockFormula) {
  // 500 + 70 (3 + 12 (15 + 31 (10 + 23 (20 + 59 * 30)))) = 1072340510, even.
  EXPECT_EQ(clock_seed(3, 15, 10, 20, 30, 500, 0), 1072340508);
  EXPECT_EQ(clock_seed(3, 15, 10, 20, 30, 500, 1), 1072340510);
  EXPECT_EQ(clock_seed(3, 15, 10, 20, 30, 500, 2), 1072340512);
  // An odd sum is kept: 501 + ... = 1072340511.
  EXPECT_EQ(clock_seed(3, 15, 10, 20, 30, 501, 1), 1072340512);
  // A leap second overflows 31 bits: the sum wraps instead of failing.
  const std::uint32_t wrapped = 999u + 70u * (12u + 12u * (31u + 31u * (23u + 23u * (59u + 59u * 60u))));
  const std::uint32_t odd = (wrapped % 2u == 0u) ? wrapped - 1u : wrapped;
  EXPECT_EQ(clock_seed(12, 31, 23, 59, 60, 999, 1), static_cast<std::int32_t>(odd + 1u));
}

TEST(RandSeed, FromTheClock) {
  // An odd sum plus 2 * rank - 1 is even, and never 0 for a rank of 1.
  PROCRANK = 1;
  std::int32_t s = 0;
  RANDSEED(s);
  EXPECT_NE(s, 0);
  EXPECT_EQ(s % 2, 0);
  PROCRANK = 0;
}

TEST(RandRange, DistributionsOnTheCallersSeed) {
  std::int32_t seed = 1;
  double out = -7.0;
  RANDRANGE_SEED(seed, 0, 10.0, 20.0, 1.0, out);
  EXPECT_DOUBLE_EQ(out, 10.0 * (16807.0 / kM) + 10.0);
  EXPECT_EQ(seed, 16807);

  seed = 1;
  RANDRANGE_SEED(seed, 1, -2.0, 6.0, 1.0, out);
  EXPECT_DOUBLE_EQ(out, (8.0 * 0.5) * (FirstGaussFromSeedOne() + 1.0) - 2.0);

  seed = 1;
  out = -7.0;
  RANDRANGE_SEED(seed, 2, 0.0, 1.0, 1.0, out);
  EXPECT_EQ(out, -7.0);
  EXPECT_EQ(seed, 1);

  seed = 0;  // a seed of 0 is taken from the clock first
  RANDRANGE_SEED(seed, 2, 0.0, 1.0, 1.0, out);
  EXPECT_NE(seed, 0);
  EXPECT_EQ(out, -7.0);
}

TEST(RandRange, OwnSeedStaysWithinTheRange) {
  double out = -7.0;
  RANDRANGE(2, 0.0, 1.0, 1.0, out);
  EXPECT_EQ(out, -7.0);
  for (int k = 0; k < 500; ++k) {
    RANDRANGE(k % 2, 5.0, 6.0, 3.0, out);
    EXPECT_GE(out, 5.0);
    EXPECT_LE(out, 6.0);
  }
}

}  // namespace
}  // namespace kalvo
