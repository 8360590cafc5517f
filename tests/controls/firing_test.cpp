// Firing-pulse and converter-control blocks step by step against sequences
// and values worked by hand, with DELT = 1 ms; step 0 is the first step of
// a run from the data files.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_test_util.hpp"
#include "controls/firing.hpp"

namespace kalvo {
namespace {

using test::kDelt;
using test::StartStep;

class FiringBlocks : public test::BlockTest {};

TEST_F(FiringBlocks, SixAngles) {
  const double pi = 3.141592653589793;
  double deg[6] = {pi / 6, 0, 0, 0, 0, 0};
  SIX_ANGLES(1, deg);
  const double want_deg[6] = {30, 330, 270, 210, 150, 90};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(deg[k], want_deg[k], 1e-9) << k;
  double rad[6] = {pi / 6, 0, 0, 0, 0, 0};
  SIX_ANGLES(0, rad);
  const double want_rad[6] = {pi / 6, 11 * pi / 6, 3 * pi / 2, 7 * pi / 6, 5 * pi / 6, pi / 2};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(rad[k], want_rad[k], 1e-12) << k;
}

TEST_F(FiringBlocks, FireBlockPulsesAndBlocking) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> request;
    std::int32_t force, count, limit;
    std::vector<std::int32_t> out;
  };
  const double tblock = 1.5 * kDelt;
  const std::vector<Case> cases = {
      {"request from step 1: every third step", {0, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 5, {0, 1, 0, 0, 1, 0, 0, 1, 0}},
      {"request from the first step: no edge, every step", {1, 1, 1, 1, 1}, 0, 0, 5, {1, 1, 1, 1, 1}},
      {"count at the limit", {0, 1, 1, 1, 1}, 0, 5, 5, {0, 0, 0, 0, 0}},
      {"forced without a request", {0, 0, 0, 0, 0}, 1, 1, 5, {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    STOR.fill(0.0);
    STORI.fill(0);
    for (std::size_t k = 0; k < c.request.size(); ++k) {
      StartStep(static_cast<int>(k));
      EXPECT_EQ(FIRE_BLOCK(c.request[k], c.force, c.limit, c.count, tblock), c.out[k]) << k;
      EXPECT_EQ(NEXC, 3);
      EXPECT_EQ(NSTORI, 2);
    }
  }
}

TEST_F(FiringBlocks, FireLimitAsRunTimeConstant) {
  StartStep(0);
  EXPECT_EQ(FIRE_LIMIT_CHK(3), 3);
  EXPECT_EQ(NRTCI, 2);
  EXPECT_EQ(RTCI(1), 3);
  const std::vector<std::int32_t> count = {0, 2, 2, 2, 3, 3};
  const std::vector<std::int32_t> want = {0, 1, 0, 0, 0, 0};
  for (std::size_t k = 0; k < count.size(); ++k) {
    StartStep(static_cast<int>(k));
    std::int32_t fire = 9;
    FIRE_LIMIT_RUN(k == 0 ? 0 : 1, 0, count[k], fire, 1.5 * kDelt);
    EXPECT_EQ(fire, want[k]) << k;
    EXPECT_EQ(NRTCI, 2);
  }
}

// Valve 1 crosses its order at step 2 and valve 2 at step 5, valves 3 and
// 4 together at step 8: each fires one step later; the valve that fired
// alone is latched, two firing together latch none. G(j) = 18 j degrees.
TEST_F(FiringBlocks, SixValves) {
  const double d[6] = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3};
  const std::vector<double> want_last = {0, 0, 0, 18, 18, 18, 36, 36, 36, 0, 0};
  for (int k = 0; k < static_cast<int>(want_last.size()); ++k) {
    StartStep(k);
    double theta[6] = {-1, -1, -1, -1, -1, -1};
    if (k >= 2) theta[0] = 1;
    if (k >= 5) theta[1] = 1;
    if (k >= 8) theta[2] = theta[3] = 1;
    double last = 9, mean = 9, least = 9;
    VALVE_ANGLES6(theta, d, 0.0, 50.0, last, mean, least);
    EXPECT_NEAR(last, want_last[k], 1e-12) << k;
    EXPECT_NEAR(mean, 63.0, 1e-9);
    EXPECT_NEAR(least, 18.0, 1e-12);
    EXPECT_EQ(NEXC, 6);
    EXPECT_EQ(NSTORF, 7);
    EXPECT_EQ(NSTORI, 7);
  }
}

TEST_F(FiringBlocks, ZeroCrossingAngle) {
  struct Row {
    double a, b;
    std::int32_t trigger;
    double angle;
    std::int32_t fresh;
  };
  // 50 Hz: one step is 18 degrees.
  const std::vector<Row> rows = {
      {1, -1, 0, 0, 0},
      {1, -1, 1, 0, 0},    // armed
      {1, -1, 0, 0, 0},
      {-1, -1, 0, 0, 0},   // a falls: started from a
      {1, -1, 0, 0, 0},
      {-1, -1, 0, 0, 0},   // a again: no matter
      {1, -1, 0, 0, 0},
      {1, 1, 0, 72, 1},    // b rises four steps after: 72 degrees
      {-1, -1, 0, 72, 0},  // disarmed
      {1, 1, 0, 72, 0},
      {1, -1, 1, 72, 0},   // armed again
      {-1, 1, 0, 72, 0},   // both in one step: nothing starts
      {-1, -1, 0, 72, 0},
      {-1, 1, 0, 72, 0},   // b rises alone: started from b
      {1, 1, 0, 72, 0},
      {-1, 1, 0, -36, 1},  // a falls two steps after: -36
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    double angle = 9;
    std::int32_t fresh = 9;
    ZC_ANGLE(rows[k].a, rows[k].b, angle, rows[k].trigger, 50.0, fresh);
    EXPECT_NEAR(angle, rows[k].angle, 1e-9) << k;
    EXPECT_EQ(fresh, rows[k].fresh) << k;
    EXPECT_EQ(NEXC, 2);
    EXPECT_EQ(NSTORF, 3);
    EXPECT_EQ(NSTORI, 5);
  }
}

TEST_F(FiringBlocks, LimitCharacteristic) {
  struct Case {
    double p[6];
    double c, r;
    const char* what;
  };
  const std::vector<Case> cases = {
      // U = 0.005 below M = 0.009: r capped at E = 0.2; c = (0.1/0.01 + 1) U.
      {{1, 0.005, 0.5, 0.8, 0.2, 0.0}, 0.055, 0.2, "U below M"},
      // M < U < V: the segment through (M, E) with slope k = 0.7/0.32423.
      {{0.5, 0.4, 0.9, 0.8, 0.3, 0.1}, 0.5, 0.438752372916617, "on the segment"},
      {{0.5, 1.2, 0.9, 0.8, 0.3, 0.1}, 1.2, 0.5 / 1.201, "U above V"},
      // D = 0.9 > V = 0.5: D = 0.45 = M, so U = 0.3 <= M.
      {{0.5, 0.3, 0.9, 0.5, 0.3, 0.9}, (0.1 / 0.451 + 1) * 0.3, 0.3, "D above V"},
      // V = 0.95: H = 0.025.
      {{0.5, 0.5, 0.9, 0.95, 0.3, 0.1}, 0.525, 0.406137938173195, "near-unit voltage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double cc = 9, rr = 9;
    LIMIT_CHAR(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], cc, rr);
    EXPECT_NEAR(cc, c.c, 1e-12);
    EXPECT_NEAR(rr, c.r, 1e-12);
  }
}

// The cosine form fixes its segment when U enters the band below V and
// keeps it while U stays there, even when V moves; it forgets it once U
// reaches V.
TEST_F(FiringBlocks, LimitCharacteristicCosineKeepsItsSegment) {
  struct Row {
    double u, v;
    double c, r;
  };
  const std::vector<Row> rows = {
      {0.4, 0.8, 0.5, 0.492144417176859},
      {0.4, 0.7, 0.5, 0.492144417176859},  // the segment of V = 0.8 kept
      {0.9, 0.7, 0.938182100684926, 0.532378118828457},
      {0.4, 0.7, 0.5, 0.577430039148738},  // a new segment for V = 0.7
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    StartStep(static_cast<int>(k));
    double c = 9, r = 9;
    LIMIT_CHAR_COS(0.5, 0.6, rows[k].u, 0.3, 0.4, 0.5, 0.9, rows[k].v, 0.3, 0.1, c, r);
    EXPECT_NEAR(c, rows[k].c, 1e-12) << k;
    EXPECT_NEAR(r, rows[k].r, 1e-12) << k;
    EXPECT_EQ(NEXC, 3);
  }
}

}  // namespace
}  // namespace kalvo
