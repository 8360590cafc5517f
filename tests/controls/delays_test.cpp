// Delay lines against delays counted by hand. The time step is a power of
// two so that sampling times add up exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "block_test_util.hpp"
#include "controls/delays.hpp"

namespace kalvo {
namespace {

using test::StartStep;

class Delays : public test::BlockTest {
 protected:
  void SetUp() override {
    test::BlockTest::SetUp();
    DELT = 1.0 / 1024.0;
  }
};

// x = 10 + n through DELAY_SAMPLED: T = 5 DELT, N = 10 samples every step
// (c = 5) and gives the first-step input until the ring has turned once,
// then x five steps back; N = 2, T = 10 DELT samples every 5 steps (steps
// 5, 10, ...) and gives the older of its two samples: x5 from step 11 to 15,
// x10 from step 16 to 20, and so on.
TEST_F(Delays, SampledRing) {
  for (int n = 0; n <= 30; ++n) {
    StartStep(n);
    const double x = 10.0 + n;
    const double fine = DELAY_SAMPLED(5 * DELT, 10, x);
    const double coarse = DELAY_SAMPLED(10 * DELT, 2, x);
    EXPECT_EQ(NEXC, (5 + 2) + (2 + 2));
    EXPECT_EQ(fine, n <= 5 ? 10.0 : 10.0 + (n - 5)) << n;
    EXPECT_EQ(coarse, n <= 10 ? 10.0 : 10.0 + 5 * ((n - 1) / 5) - 5) << n;
    if (n == 0) {
      // Write positions are STOR indices: slot 3 of each call's slice.
      EXPECT_EQ(STOR(2), 3.0);
      EXPECT_EQ(STOR(7 + 2), 7.0 + 3.0);
    }
  }
}

// A ramp x = n through the interpolating forms delayed by 4 steps comes out
// as the same ramp 4 steps later, whether 4 samples of one step (N = 10) or
// 2 samples of two steps (N = 2) hold it. The first step returns x.
TEST_F(Delays, InterpolatedRamp) {
  for (int n = 0; n <= 20; ++n) {
    StartStep(n);
    const double x = n;
    EXPECT_EQ(DELAY_INTERP(4 * DELT, 10, x), std::max(0, n - 4)) << n;
    EXPECT_EQ(DELAY_INTERP(4 * DELT, 2, x), std::max(0, n - 4)) << n;
    EXPECT_EQ(NEXC, (4 + 3) + (2 + 3));
  }
  StartStep(0);
  EXPECT_EQ(DELAY_INTERP(7 * DELT, 3, 42.0), 42.0);
}

// DELAY_SHIFT with T = 6 DELT and N = 3 shifts every 2 steps through N + 1
// samples: x = n written at step 2m reaches the output at step 2m + 7.
TEST_F(Delays, ShiftRegister) {
  for (int n = 0; n <= 16; ++n) {
    StartStep(n);
    EXPECT_EQ(DELAY_SHIFT(6 * DELT, 3, n), std::max(0, 2 * ((n - 1) / 2) - 6)) << n;
    EXPECT_EQ(NEXC, 3 + 2);
  }
}

// The pairs: DELAY_RUN starts from the zeroed storage (0 during the first
// delay), DELAY2_RUN from the first input (fill 0) or the preset (fill 1).
// x = 5 + n delayed by 3 steps, with and without interpolation.
TEST_F(Delays, CheckRunPairs) {
  for (int n = 0; n <= 12; ++n) {
    StartStep(n);
    if (n == 0) {
      DELAY_CHK(0, 10, 3 * DELT);
      DELAY2_CHK(0, 10, 0, 3 * DELT, 99.0);
      DELAY2_CHK(0, 10, 1, 3 * DELT, 99.0);
      DELAY_CHK(7, 10, 3 * DELT);  // any non-zero value interpolates
      DELAY2_CHK(1, 10, 0, 3 * DELT, 0.0);
      EXPECT_EQ(NRTCF, 1 + 1 + 2 + 2 + 1 + 2);
      EXPECT_EQ(NRTCI, 1 + 1 + 2 + 2 + 1 + 2);
      EXPECT_EQ(NRTCL, 1 + 5);
      test::ResetModelPointers();
    }
    const double x = 5.0 + n;
    double y1 = -1, y2 = -1, y3 = -1, y4 = -1, y5 = -1;
    DELAY_RUN(x, y1);
    DELAY2_RUN(x, y2);
    DELAY2_RUN(x, y3);
    DELAY_RUN(x, y4);
    DELAY2_RUN(x, y5);
    EXPECT_EQ(y1, n <= 3 ? 0.0 : x - 3) << n;
    EXPECT_EQ(y2, n <= 3 ? 5.0 : x - 3) << n;
    EXPECT_EQ(y3, n <= 3 ? 99.0 : x - 3) << n;
    EXPECT_EQ(y4, n <= 3 ? 0.0 : x - 3) << n;
    EXPECT_EQ(y5, n <= 3 ? 5.0 : x - 3) << n;
    if (n == 0) {
      // Write positions are STORF indices: the word after each timer.
      EXPECT_EQ(STORI(1), 2);
      EXPECT_EQ(STORI(2), 1 + 4 + 1);
    }
    // Buffers of 3, 3, 3, 4 and 4 samples after each timer.
    EXPECT_EQ(NSTORF, 1 + 4 + 4 + 4 + 5 + 5);
    EXPECT_EQ(NSTORI, 1 + 1 + 2 + 2 + 1 + 2);
  }
}

// Without interpolation DELAY2_RUN samples at whole multiples of Ts, so a
// time step that is not a binary fraction keeps the delay exact over a long
// run.
TEST_F(Delays, ExactSamplingInstantsOverALongRun) {
  DELT = 1e-3;
  for (int n = 0; n <= 20000; ++n) {
    StartStep(n);
    if (n == 0) {
      DELAY2_CHK(0, 10, 0, 0.003, 0.0);
      test::ResetModelPointers();
    }
    double y = -1.0;
    DELAY2_RUN(n, y);
    if (y != std::max(0, n - 3)) {
      ADD_FAILURE() << "step " << n << ": " << y;
      break;
    }
  }
}

// A delay its line cannot hold (c < 1) passes its input through with the
// slice of c = 0, and writes nothing beyond it.
TEST_F(Delays, ShortDelaysPassThrough) {
  struct Row {
    std::string what;
    std::function<double()> call;
    std::int32_t nexc, storf, stori;
  };
  const double x = 3.25;
  const std::vector<Row> rows = {
      {"sampled, T below half a step", [&] { return DELAY_SAMPLED(0.4 * DELT, 10, x); }, 2, 0, 0},
      {"sampled, N = 0", [&] { return DELAY_SAMPLED(5 * DELT, 0, x); }, 2, 0, 0},
      {"sampled, negative T", [&] { return DELAY_SAMPLED(-5 * DELT, 10, x); }, 2, 0, 0},
      {"interpolated, negative N", [&] { return DELAY_INTERP(5 * DELT, -4, x); }, 3, 0, 0},
      {"interpolated, T below half a step", [&] { return DELAY_INTERP(0.2 * DELT, 4, x); }, 3, 0, 0},
      {"shift, N = 0", [&] { return DELAY_SHIFT(5 * DELT, 0, x); }, 2, 0, 0},
      {"shift, negative T", [&] { return DELAY_SHIFT(-5 * DELT, 3, x); }, 2, 0, 0},
      {"pair, interpolating below one step",
       [&] {
         DELAY_CHK(1, 10, 0.9 * DELT);
         NRTCF = NRTCI = NRTCL = 1;
         double y = 0;
         DELAY_RUN(x, y);
         return y;
       },
       0, 2, 1},
      {"pair, negative T",
       [&] {
         DELAY2_CHK(0, 10, 1, -3 * DELT, 7.0);
         NRTCF = NRTCI = NRTCL = 1;
         double y = 0;
         DELAY2_RUN(x, y);
         return y;
       },
       0, 2, 2},
  };
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    DELT = 1.0 / 1024.0;
    STOR(4) = STORF(3) = -9.0;
    for (int n = 0; n < 3; ++n) {
      StartStep(n);
      EXPECT_EQ(r.call(), x) << r.what;
      EXPECT_EQ(NEXC, r.nexc) << r.what;
      EXPECT_EQ(NSTORF, 1 + r.storf) << r.what;
      EXPECT_EQ(NSTORI, 1 + r.stori) << r.what;
    }
    EXPECT_EQ(STOR(4), -9.0) << r.what;
    EXPECT_EQ(STORF(3), -9.0) << r.what;
  }
}

}  // namespace
}  // namespace kalvo
