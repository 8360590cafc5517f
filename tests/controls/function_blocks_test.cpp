// Check/run function blocks: values worked by hand and closed forms, the
// messages of bad parameters and the fatal stop under each routine's name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "block_test_util.hpp"
#include "controls/function_blocks.hpp"

namespace kalvo {
namespace {

using test::BlockTest;
using test::StartStep;

using test::BeginPass;

TEST_F(BlockTest, CounterEnds) {
  struct Row {
    std::int32_t wrap, direction, reset, initial, first_count;
  };
  // 0..3: up from 3 wraps to 0 or stays at 3; down from 0 wraps to 3 or
  // stays at 0; a reset brings the initial value 7 into range: 3.
  const std::vector<std::pair<Row, std::int32_t>> rows = {
      {{1, 1, 0, 3, 0}, 0}, {{0, 1, 0, 3, 0}, 3}, {{1, -1, 0, 0, 0}, 3},
      {{0, -1, 0, 0, 0}, 0}, {{1, 1, 1, 7, 0}, 3}, {{1, 0, 0, 2, 0}, 2},
  };
  for (const auto& [r, want] : rows) {
    test::AllocateBlockStorage();
    BeginPass([&] { COUNTER(0, 3, r.wrap); });
    std::int32_t c = -1;
    COUNTER_RUN(r.direction, r.reset, r.initial, c);
    EXPECT_EQ(c, want) << r.wrap << " " << r.direction << " " << r.reset << " " << r.initial;
    EXPECT_EQ(STORI(1), want);
  }
}

TEST_F(BlockTest, RampSurgeAndTransferCharacteristic) {
  BeginPass([] {
    RAMP(1.0, 3.0, 10.0, 20.0);
    SURGE(1.0, 3.0, 5.0, 9.0, 8.0);  // trapezoid
    SURGE(2.0, 2.0, 4.0, 4.0, 6.0);  // vertical front and tail
    TXFER_FUNC(-1.0, -2.0, 1.0, 2.0, 0.5, 3.0);
  });
  struct Row {
    double x, ramp, trapezoid, vertical;
  };
  for (const Row& r : {Row{0.0, 10.0, 0.0, 0.0}, Row{1.0, 10.0, 0.0, 0.0}, Row{2.0, 15.0, 4.0, 0.0},
                       Row{3.0, 20.0, 8.0, 6.0}, Row{4.0, 20.0, 8.0, 6.0}, Row{7.0, 20.0, 4.0, 0.0},
                       Row{9.5, 20.0, 0.0, 0.0}, Row{-3.0, 10.0, 0.0, 0.0}}) {
    test::ResetModelPointers();
    double ramp = 0, trap = 0, vert = 0;
    RAMP_RUN(r.x, ramp);
    SURGE_RUN(r.x, trap);
    SURGE_RUN(r.x, vert);
    EXPECT_DOUBLE_EQ(ramp, r.ramp) << r.x;
    EXPECT_DOUBLE_EQ(trap, r.trapezoid) << r.x;
    EXPECT_DOUBLE_EQ(vert, r.vertical) << r.x;
  }
  // Slope 0.5 below -1 through (-1, -2), the line to (1, 2), slope 3 above.
  struct Tx {
    double x, y;
  };
  for (const Tx& t : {Tx{-3.0, -3.0}, Tx{-1.0, -2.0}, Tx{0.5, 1.0}, Tx{1.0, 2.0}, Tx{2.0, 5.0}}) {
    test::ResetModelPointers();
    NRTCF = 1 + 5 + 9 + 9;
    NRTCL = 1 + 3 + 3;
    double y = 0;
    TXFER_FUNC_RUN(t.x, y);
    EXPECT_DOUBLE_EQ(y, t.y) << t.x;
  }
}

// With max 1, min -1, f = 50 Hz and DELT = 1 ms the value moves 0.2 per
// step from 0 and reflects at the limits.
TEST_F(BlockTest, SawtoothReflects) {
  BeginPass([] { SAWTOOTH(1.0, -1.0); });
  const double want[] = {0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0, -0.2, -0.4, -0.6, -0.8, -1.0, -0.8};
  for (int n = 0; n < 17; ++n) {
    StartStep(n);
    double y = 9;
    SAWTOOTH_RUN(50.0, y);
    EXPECT_NEAR(y, want[n], 1e-12) << n;
  }
}

// Double exponentials: a built-in shape against its closed form, shapes -1
// and -2 scaled to their peak, shapes outside the table 0 for ever.
TEST_F(BlockTest, SurgeWaveforms) {
  DELT = 1e-8;
  BeginPass([] {
    SURGE_IEEE1(1, 0, 0.0, 0.0, 5.0, 0.0);
    SURGE_IEEE1(-1, 0, 0.02, 3.0, 7.0, 0.0);
    SURGE_IEEE1(-2, 1, 1.2, 50.0, 2.0, 0.0);
    SURGE_IEEE1(0, 0, 1.0, 2.0, 1.0, 0.0);
    SURGE_IEEE1(8, 0, 1.0, 2.0, 1.0, 0.0);
  });
  double peak1 = 0, peak2 = 0;
  for (int k = 0; k <= 20000; ++k) {
    TIME = k * 1e-9;  // 0 .. 20 us in 1 ns
    test::ResetModelPointers();
    double y[5];
    for (double& v : y) SURGE_IEEE1_RUN(v);
    const double t = k * 1e-3;  // us
    const double shape1 = t > 0.005 ? 5.0 * 1.0328 * (std::exp(-0.0145 * t) - std::exp(-2.8353 * t)) : 0.0;
    EXPECT_NEAR(y[0], shape1, 1e-12) << k;
    peak1 = std::max(peak1, y[1]);
    peak2 = std::max(peak2, y[2]);
    EXPECT_EQ(y[3], 0.0);
    EXPECT_EQ(y[4], 0.0);
  }
  // Peaks at ln(alpha/beta)/(alpha - beta): 1.77 us and about 1.2 us.
  EXPECT_NEAR(peak1, 7.0, 1e-5);
  EXPECT_NEAR(peak2, 2.0, 1e-5);
  EXPECT_EQ(RTCF(6), 0.02);
  EXPECT_EQ(RTCF(11), 0.69315 / 50.0);
  EXPECT_EQ(RTCF(12), 3.24318 / 1.2);
}

// The concave front meets the tail at tn with 0.9 Ip and the slope Sm on
// both sides; Sm Tf = Ip gives the straight front 0.9 Ip t/tn.
TEST_F(BlockTest, LightningFrontAndTail) {
  DELT = 1e-9;
  struct Row {
    double sm, th, tf, ip;
  };
  for (const Row& r : {Row{24.0, 75.0, 2.0, 30.0}, Row{15.0, 50.0, 2.0, 30.0}, Row{40.0, 100.0, 3.0, 60.0}}) {
    test::AllocateBlockStorage();
    DELT = 1e-9;
    BeginPass([&] { LIGHTNING_CHK(r.sm, r.th, r.tf, r.ip, 1e-6); });
    const double sn = r.sm * r.tf / r.ip;
    const double tn = 0.6 * r.tf * 3.0 * sn * sn / (1.0 + sn * sn);
    const auto at = [&](double t_us) {
      TIME = 1e-6 + t_us * 1e-6;
      test::ResetModelPointers();
      double y = 0;
      LIGHTNING_RUN(y);
      return y;
    };
    EXPECT_EQ(at(-0.5), 0.0);
    EXPECT_NEAR(at(tn - 1e-9), 0.9 * r.ip, 1e-6 * r.ip) << r.sm;
    EXPECT_NEAR(at(tn), 0.9 * r.ip, 1e-9 * r.ip) << r.sm;
    const double d = 1e-4;
    EXPECT_NEAR((at(tn) - at(tn - d)) / d, r.sm, 1e-2 * r.sm) << r.sm;
    EXPECT_NEAR((at(tn + d) - at(tn)) / d, r.sm, 1e-2 * r.sm) << r.sm;
    // Half the peak of the tail's leading term Th - tn after tn, less the
    // small second term.
    EXPECT_LT(at(r.th), 0.9 * r.ip);
    if (sn == 1.0) {
      for (double t : {0.2, 0.9, 1.5}) EXPECT_NEAR(at(t), 0.9 * r.ip * t / tn, 1e-9) << t;
      EXPECT_EQ(RTCF(2), 0.0);
    }
  }
  // Too low a peak or steepness: a warning and no output.
  test::AllocateBlockStorage();
  DELT = 1e-9;
  const test::Captured c = test::CaptureBlock([] { BeginPass([] { LIGHTNING_CHK(0.0, 50.0, 1.0, 30.0, 0.0); }); });
  EXPECT_TRUE(c.has(" ***WARN*** Specified parameters are unrealistically low. Output is set to zero.")) << c.all();
  TIME = 5e-6;
  double y = 9;
  LIGHTNING_RUN(y);
  EXPECT_EQ(y, 0.0);
}

TEST_F(BlockTest, ScaleConversionAndIndexSort) {
  BeginPass([] {
    CONVERTSCALE(0.0, 32.0, 100.0, 212.0);
    CONVERTSCALE_I(0.0, 0, 10.0, 10);
  });
  const double celsius[] = {37.0, -40.0};
  double f[2];
  CONVERTSCALE_RUN(2, celsius, f);
  EXPECT_NEAR(f[0], 98.6, 1e-12);
  EXPECT_NEAR(f[1], -40.0, 1e-12);
  const double in[] = {4.5, -2.0, 12.0, 3.4999, 9.5};
  std::int32_t out[5];
  CONVERTSCALE_I_RUN(5, in, out);
  EXPECT_EQ(std::vector<std::int32_t>(out, out + 5), (std::vector<std::int32_t>{5, 0, 10, 3, 10}));

  const double v[] = {5.0, 1.0, 4.0, 2.0};
  struct Row {
    std::int32_t k, order;
    std::vector<std::int32_t> idx;
  };
  for (const Row& r : {Row{2, 1, {2, 4, 1, 3}}, Row{-2, 1, {4, 2, 3, 1}}, Row{4, -1, {1, 3, 4, 2}},
                       Row{0, 1, {1, 2, 3, 4}}, Row{2, 5, {1, 2, 3, 4}}}) {
    test::AllocateBlockStorage();
    StartStep(0);
    std::int32_t idx[4] = {0, 0, 0, 0};
    SORT_INDEX(4, r.k, 1, r.order, v, idx);
    EXPECT_EQ(std::vector<std::int32_t>(idx, idx + 4), r.idx) << r.k << " " << r.order;
    EXPECT_EQ(NSTORI, 5);
    // Not enabled: the kept order; the next sort starts from it.
    StartStep(1);
    std::int32_t kept[4] = {0, 0, 0, 0};
    SORT_INDEX(4, r.k, 0, r.order, v, kept);
    EXPECT_EQ(std::vector<std::int32_t>(kept, kept + 4), r.idx);
  }
  // More elements than the array: a warning on every such call, a full sort.
  test::AllocateBlockStorage();
  StartStep(0);
  std::int32_t idx[4];
  const test::Captured c = test::CaptureBlock([&] { SORT_INDEX(4, 9, 1, -1, v, idx); });
  EXPECT_TRUE(c.has(" ***WARN*** Elements to be sorted is more than the size of the array")) << c.all();
  EXPECT_EQ(std::vector<std::int32_t>(idx, idx + 4), (std::vector<std::int32_t>{1, 3, 4, 2}));
}

// Bad parameters: the messages of the check routine, then the fatal stop
// under its name; a ramp with equal outputs only warns.
TEST(FunctionBlockFaults, MessagesAndStop) {
  struct Row {
    std::string name;
    std::function<void()> check;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"COUNTER", [] { COUNTER(3, 3, 0); }, {" ***ERROR** Lower value must be less than upper value."}},
      {"RAMP", [] { RAMP(2.0, 1.0, 0.0, 1.0); }, {" ***ERROR** Start of ramp should be less than saturating input"}},
      {"SURGE",
       [] { SURGE(2.0, 1.0, 0.0, -1.0, 5.0); },
       {" ***ERROR** X1 Cannot be greater than X2", " ***ERROR** X2 Cannot be greater than X3",
        " ***ERROR** X3 Cannot be greater than X4", " ***ERROR** X1 must be less than X4"}},
      {"SURGE", [] { SURGE(1.0, 2.0, 3.0, 1.0, 5.0); },
       {" ***ERROR** X3 Cannot be greater than X4", " ***ERROR** X1 must be less than X4"}},
      {"SAWTOOTH", [] { SAWTOOTH(1.0, 1.0); }, {" ***ERROR** Maximum must be greater than minimum"}},
      {"SAWTOOTH", [] { SAWTOOTH(std::nan(""), -1.0); }, {" ***ERROR** Maximum must be greater than minimum"}},
      {"RAMP", [] { RAMP(0.0, std::nan(""), 0.0, 1.0); },
       {" ***ERROR** Start of ramp should be less than saturating input"}},
      {"TXFER_FUNC", [] { TXFER_FUNC(2.0, 0.0, 1.0, 0.0, 0.0, 0.0); },
       {" ***ERROR** Upper threshold cannot be less than lower threshold."}},
      {"SURGE_IEEE1", [] { SURGE_IEEE1(-1, 0, 0.5, 0.5, 1.0, 0.0); },
       {" ***ERROR** The Alpha and Beta values should be different"}},
      {"SURGE_IEEE1", [] { SURGE_IEEE1(-2, 0, 0.0, 50.0, 1.0, 0.0); },
       {" ***ERROR** The Wavefront time should be greater than zero"}},
      {"SURGE_IEEE1", [] { SURGE_IEEE1(-2, 0, 1.2, 0.0, 1.0, 0.0); },
       {" ***ERROR** The Time to half value should be greater than zero"}},
      {"SURGE_IEEE1", [] { SURGE_IEEE1(-1, 0, -0.5, 2.0, 1.0, 0.0); },
       {" ***ERROR** The Alpha and Beta values should be greater than zero"}},
      {"LIGHTNING_CHK", [] { LIGHTNING_CHK(24.0, 2.0, 2.0, 30.0, 0.0); },
       {" ***ERROR** Time to half value is too short for the given front"}},
      {"LIGHTNING_CHK", [] { LIGHTNING_CHK(24.0, 50.0, -2.0, 30.0, 0.0); },
       {" ***ERROR** Peak and front time must be greater than zero"}},
      {"CONVERTSCALE", [] { CONVERTSCALE(1.0, 0.0, 1.0, 5.0); },
       {" ***ERROR** Entered data points does not ", " ***ERROR** create one-to-one translation "}},
      {"CONVERTSCALE", [] { CONVERTSCALE_I(2.0, 0, 2.0, 5); },
       {" ***ERROR** Entered data points does not ", " ***ERROR** create one-to-one translation "}},
  };
  for (const Row& r : rows) {
    test::AllocateBlockStorage();
    StartStep(0);
    const test::Captured c = test::CaptureBlock(r.check);
    EXPECT_TRUE(c.stopped) << r.name;
    int at = 0;
    for (const std::string& line : r.lines) {
      const int i = c.find(line, at);
      EXPECT_GE(i, at) << r.name << ": " << line << "\n" << c.all();
      at = i + 1;
    }
    std::string banner = " ERROR: Abnormal termination of KALVO by ";
    banner += r.name;
    banner.resize(41 + 12, ' ');
    EXPECT_TRUE(c.has(banner)) << c.all();
  }
  test::AllocateBlockStorage();
  StartStep(0);
  const test::Captured c = test::CaptureBlock([] { RAMP(0.0, 1.0, 2.0, 2.0); });
  EXPECT_FALSE(c.stopped);
  EXPECT_TRUE(c.has(" ***WARN*** Outputs at the begining and at the end of ramp are the same.")) << c.all();
  storage::reset_storage_state();
}

}  // namespace
}  // namespace kalvo
