// The storage every control block takes per call, on the first step and on
// later ones: what the case's storage dimensions are added up from.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/function_blocks.hpp"
#include "controls/transfer_functions.hpp"

namespace kalvo {
namespace {

// One block's storage use per call, counted per array: STOR, STORF, STORI, RTCL, RTCI and RTCF.
// Members default to zero, so a row can list only its leading counts; {0, 5, 2} means 5 STORF and
// 2 STORI words. The defaulted equality lets EXPECT_EQ compare all six counts at once.
struct Take {
  std::int32_t stor = 0, storf = 0, stori = 0, rtcl = 0, rtci = 0, rtcf = 0;
  bool operator==(const Take&) const = default;
};

// Names every count, so a failed comparison shows which array's slice differs.
std::ostream& operator<<(std::ostream& os, const Take& t) {
  return os << "STOR " << t.stor << ", STORF " << t.storf << ", STORI " << t.stori << ", RTCL " << t.rtcl
            << ", RTCI " << t.rtci << ", RTCF " << t.rtcf;
}

// NEXC is read as a count from 0, while the other five counters are read as next-free positions
// from 1, so one is subtracted from each.
Take Taken() { return {NEXC, NSTORF - 1, NSTORI - 1, NRTCL - 1, NRTCI - 1, NRTCF - 1}; }

// Each block is called alone on fresh storage, and the counters are read after every call.
TEST(ControlBlockSlices, EveryBlock) {
  struct Row {
    std::string name;
    std::function<void()> check;  // none for the one-routine blocks
    std::function<void()> run;
    Take begin;  // run-time constants the check routine fills
    Take step;   // what every run call takes
  };
  // Scratch inputs and outputs that the row lambdas capture by reference; they must outlive the
  // rows vector.
  double y = 0;
  std::int32_t iy = 0;
  const double xs[3] = {0.0, 1.0, 2.0};
  double rs[3] = {0, 0, 0};
  std::int32_t is[5] = {0, 0, 0, 0, 0};
  // Deliberately out of order, so SORT_INDEX has something to sort.
  const double vals[5] = {3, 1, 2, 5, 4};
  // A null check marks a block with a single routine. For such a row, begin stays all zero and is
  // never compared.
  const std::vector<Row> rows = {
      {"REAL_POLE", nullptr, [&] { REAL_POLE(1, 0.1, 1); }, {}, {2}},
      {"WASHOUT", nullptr, [&] { WASHOUT(0.1, 1); }, {}, {2}},
      {"LEAD_LAG", nullptr, [&] { LEAD_LAG(0.1, 0.2, 1, 1); }, {}, {2}},
      {"DERIV", nullptr, [&] { DERIV(1, 1); }, {}, {1}},
      {"INTEGRATOR_LIM", nullptr, [&] { INTEGRATOR_LIM(0, -1, 1, 0.1, 1); }, {}, {3}},
      {"PI_CTRL", nullptr, [&] { PI_CTRL(1, 0.1, -1, 1, 0, 1); }, {}, {3}},
      {"FILTER2", nullptr, [&] { FILTER2(1, 1, 0.7, 100, 1); }, {}, {5}},
      {"RATE_LIMIT", nullptr, [&] { RATE_LIMIT(1, 1, 1); }, {}, {3}},
      {"RATE_LIMITF", nullptr, [&] { RATE_LIMITF(1, 1, 1, y); }, {}, {0, 1}},
      {"SAMPLE_HOLD", nullptr, [&] { SAMPLE_HOLD(0.01, 1); }, {}, {2}},
      {"PULSE_TIMER", nullptr, [&] { PULSE_TIMER(0, 1, 0, 1, 0, 1); }, {}, {3}},
      {"stateless", nullptr,
       [&] {
         // None of these calls may take any storage: the expected step slice is all zero.
         LIMITER(0, 1, 2);
         INTERP2(1, 0, 0, 2, 2);
         TABLE_INTERP(3, xs, xs, 1.5);
         COMPARE(1, 0, 1, iy);
         HARM_DIST(2, 1, xs + 1, rs);
         SAME_STATE(1, 1);
         MAX_PROD(1, 2, 3, 4);
       },
       {}, {}},
      {"TF_POLE", nullptr, [&] { TF_POLE(1, 0.1, 1, 0, 0, 1); }, {}, {8}},
      {"TF_WASHOUT", nullptr, [&] { TF_WASHOUT(1, 0.1, 1, 0, 0, 1); }, {}, {8}},
      {"TF_LEADLAG", nullptr, [&] { TF_LEADLAG(0.1, 0.2, 1, 1, 0, 0, 1); }, {}, {8}},
      {"TF_INTEG", nullptr, [&] { TF_INTEG(0, -1, 1, 0.1, 1, 0, 1); }, {}, {8}},
      {"TF_PI", nullptr, [&] { TF_PI(1, 0.1, -1, 1, 0, 1, 0, 1); }, {}, {9}},
      {"TF_PI_AW", nullptr, [&] { TF_PI_AW(1, 0.1, -1, 1, 0, 1, 0, 1); }, {}, {9}},
      {"TFF_POLE", nullptr, [&] { TFF_POLE(0, 1, 1, 1, 0.1, 1, 0, -1, 1); }, {}, {0, 5, 2}},
      {"TFF_WASHOUT", nullptr, [&] { TFF_WASHOUT(0, 0, 1, 1, 0.1, 1, 0, -1, 1); }, {}, {0, 5, 2}},
      {"TFF_LEADLAG", nullptr, [&] { TFF_LEADLAG(0, 1, 0, 0.1, 0.2, 1, 1, 0, -1, 1); }, {}, {0, 6, 2}},
      {"TFF_PID", nullptr, [&] { TFF_PID(1, 1, 1, 0.01, -1, 1, 0, 1, 0); }, {}, {0, 5}},
      {"DELAY_SAMPLED c = 4", nullptr, [&] { DELAY_SAMPLED(4 * DELT, 10, 1); }, {}, {6}},
      {"DELAY_SAMPLED c = N = 3", nullptr, [&] { DELAY_SAMPLED(40 * DELT, 3, 1); }, {}, {5}},
      {"DELAY_INTERP c = 4", nullptr, [&] { DELAY_INTERP(4.4 * DELT, 10, 1); }, {}, {7}},
      {"DELAY_SHIFT N = 6", nullptr, [&] { DELAY_SHIFT(1.0, 6, 1); }, {}, {8}},
      {"DELAY_CHK/RUN interpolating c = 4", [&] { DELAY_CHK(1, 10, 4.9 * DELT); }, [&] { DELAY_RUN(1, y); },
       {0, 0, 0, 1, 1, 1}, {0, 6, 1, 1, 1, 1}},
      {"DELAY_CHK/RUN c = 5", [&] { DELAY_CHK(0, 10, 4.9 * DELT); }, [&] { DELAY_RUN(1, y); },
       {0, 0, 0, 1, 1, 1}, {0, 6, 1, 1, 1, 1}},
      {"DELAY2_CHK/RUN interpolating c = 4", [&] { DELAY2_CHK(1, 10, 0, 4.9 * DELT, 0); },
       [&] { DELAY2_RUN(1, y); }, {0, 0, 0, 1, 2, 2}, {0, 6, 2, 1, 2, 2}},
      {"DELAY2_CHK/RUN c = N = 2", [&] { DELAY2_CHK(0, 2, 1, 9 * DELT, 0); }, [&] { DELAY2_RUN(1, y); },
       {0, 0, 0, 1, 2, 2}, {0, 3, 2, 1, 2, 2}},
      {"COUNTER", [&] { COUNTER(0, 3, 1); }, [&] { COUNTER_RUN(1, 0, 0, iy); }, {0, 0, 0, 0, 3, 0},
       {0, 0, 1, 0, 3, 0}},
      {"RAMP", [&] { RAMP(0, 1, 0, 1); }, [&] { RAMP_RUN(0.5, y); }, {0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 5}},
      {"SURGE", [&] { SURGE(0, 1, 2, 3, 1); }, [&] { SURGE_RUN(0.5, y); }, {0, 0, 0, 3, 0, 9},
       {0, 0, 0, 3, 0, 9}},
      {"SAWTOOTH", [&] { SAWTOOTH(1, -1); }, [&] { SAWTOOTH_RUN(50, y); }, {0, 0, 0, 0, 0, 2},
       {0, 1, 1, 0, 0, 2}},
      {"TXFER_FUNC", [&] { TXFER_FUNC(0, 0, 1, 1, 0, 0); }, [&] { TXFER_FUNC_RUN(0.5, y); },
       {0, 0, 0, 0, 0, 7}, {0, 0, 0, 0, 0, 7}},
      {"SURGE_IEEE1", [&] { SURGE_IEEE1(1, 0, 0, 0, 1, 0); }, [&] { SURGE_IEEE1_RUN(y); },
       {0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 5}},
      {"LIGHTNING_CHK", [&] { LIGHTNING_CHK(24, 75, 2, 30, 0); }, [&] { LIGHTNING_RUN(y); },
       {0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 9}},
      {"CONVERTSCALE", [&] { CONVERTSCALE(0, 0, 1, 1); }, [&] { CONVERTSCALE_RUN(3, xs, rs); },
       {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 2}},
      {"CONVERTSCALE_I", [&] { CONVERTSCALE_I(0, 0, 1, 1); }, [&] { CONVERTSCALE_I_RUN(3, xs, is); },
       {0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 2, 2}},
      {"SORT_INDEX n = 5", nullptr, [&] { SORT_INDEX(5, 2, 1, 1, vals, is); }, {}, {0, 0, 5}},
      {"SORT_INDEX n = 5, not enabled", nullptr, [&] { SORT_INDEX(5, 0, 0, 1, vals, is); }, {}, {0, 0, 5}},
  };
  // Storage is allocated again for each row, so one block's slices cannot shift the next one's
  // counts.
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    // Three steps cover the first step and two later ones. The same step slice is expected on
    // each, so a slice must not change size after the first step.
    for (int n = 0; n < 3; ++n) {
      test::StartStep(n);
      // The check routine runs only on the first step. The model pointers are then reset, so the
      // run call's counts are measured alone rather than added to the check routine's.
      if (n == 0 && r.check) {
        r.check();
        EXPECT_EQ(Taken(), r.begin) << r.name;
        test::ResetModelPointers();
      }
      r.run();
      EXPECT_EQ(Taken(), r.step) << r.name << ", step " << n;
    }
  }
  // Leaves no allocated storage behind for later tests.
  storage::reset_storage_state();
}

// A slice that does not fit its array stops the run with the storage
// report before anything is written: a delay line of 8 samples in 9 words
// of STOR, a sort of 5 in 4 words of STORI.
TEST(ControlBlockSlices, OverflowStopsWithTheReport) {
  // One overflow case: the ND entry to shrink, the call that must overflow it, and the line the
  // report must contain.
  struct Row {
    std::string what;
    int nd_index;
    std::function<void()> call;
    std::string report;
  };
  std::int32_t idx[5];
  const double vals[5] = {1, 2, 3, 4, 5};
  const std::vector<Row> rows = {
      {"delay", nd::STOR, [] { DELAY_SAMPLED(8 * DELT, 10, 1.0); }, "KALVO: STOR array dimension exceeded"},
      {"sort", nd::STORI, [&] { SORT_INDEX(5, 2, 1, 1, vals, idx); }, "KALVO: STORI array dimension exceeded"},
  };
  for (const Row& r : rows) {
    // Only the array under test gets a size. DELAY_SAMPLED takes c + 2 STOR words (6 for c = 4, 5
    // for c = 3 above), so 8 samples need 10 of the 9. SORT_INDEX of 5 needs 5 STORI words of the
    // 4.
    ND.fill(0);
    ND(r.nd_index) = r.nd_index == nd::STOR ? 9 : 4;
    storage::reset_storage_state();
    std::int32_t status = -1;
    storage::allocate_storage(status, false);
    ASSERT_EQ(status, 0);
    // Fixes DELT so that 8 * DELT is a delay of exactly 8 samples.
    DELT = test::kDelt;
    test::StartStep(0);
    // Runs the call while capturing its printed output and whether it stopped the run.
    const test::Captured c = test::CaptureBlock(r.call);
    EXPECT_TRUE(c.stopped) << r.what;
    EXPECT_TRUE(c.has(r.report)) << c.all();
    // The termination banner names CHKSTOR, not the block that asked for the storage.
    EXPECT_TRUE(c.has(" ERROR: Abnormal termination of KALVO by CHKSTOR")) << c.all();
  }
  // Clears the storage left by the final overflow case.
  storage::reset_storage_state();
}

}  // namespace
}  // namespace kalvo
